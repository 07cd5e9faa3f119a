/*
 * Turns the drag events of the top-level QWindow into a series of dragging steps and answers Qt
 * with what the delegate decides. The event filter receives both the parent's resizes and the
 * window's drags; whether a drag is the overlay's is settled on entry and remembered in
 * draggingOurs_ until it leaves or drops. lastOperation_ carries the latest answer into the drop,
 * so that a refused drag ends as an exit. With a delegate set, the end of a drag asks it to remove
 * the highlight inside an animation group, which fades the overlay's opacity effect.
 */
#include "app/linearization_window/forwarding_drop_overlay_view.h"

#include "platform/console.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace linearization_window {

namespace {

std::string operationText(DragOperation operation) {
    return std::to_string(static_cast<unsigned>(operation));
}

bool carriesRegisteredType(const QMimeData* data) {
    if (!data) return false;
    const auto& types = ForwardingDropOverlayView::registeredDraggedTypes();
    return std::any_of(types.begin(), types.end(),
                       [data](const std::string& type) { return data->hasFormat(QString::fromStdString(type)); });
}

// QDragEnterEvent derives from QDragMoveEvent, so this one helper answers both kinds of event.
void answer(QDragMoveEvent* event, DragOperation operation) {
    if (operation == DragOperation::copy) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

}  // namespace

void DropOverlayAnimationContext::animateAlphaValue(ForwardingDropOverlayView& view, double alpha) {
    // Only records the request; the opacity changes after the group's body has returned. A
    // duration set later in the same body therefore still applies.
    alphaChanges_.emplace_back(&view, alpha);
}

const std::vector<std::string>& ForwardingDropOverlayView::registeredDraggedTypes() {
    static const std::vector<std::string> types{"text/uri-list", "text/plain"};
    return types;
}

ForwardingDropOverlayView::ForwardingDropOverlayView(QWidget* parent) : QWidget(parent) {
    setAccessibleName("Drop files here");
    // The overlay lies on top of its siblings, so without this attribute it would take the clicks
    // meant for them.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setFocusPolicy(Qt::NoFocus);
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
    if (parent) {
        // A child widget outside a layout does not follow its parent's size, so the parent's
        // resize events are watched.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
        raise();
    }
    platform::consoleLine("[DND Overlay] commonInit - registered for dragged types");
    watchWindow();
}

ForwardingDropOverlayView::~ForwardingDropOverlayView() {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

void ForwardingDropOverlayView::setDragActive(bool active) {
    dragActive_ = active;
    setAttribute(Qt::WA_TransparentForMouseEvents, !active);
}

double ForwardingDropOverlayView::alphaValue() const {
    return opacity_->opacity();
}

void ForwardingDropOverlayView::setAlphaValue(double alpha) {
    // A running fade would overwrite the new opacity at its next step.
    if (fade_) fade_->stop();
    opacity_->setOpacity(alpha);
}

std::string ForwardingDropOverlayView::printedTypeList(const std::vector<std::string>& types) {
    std::string text = "[";
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + types[i] + "\"";
    }
    return text + "]";
}

DragOperation ForwardingDropOverlayView::draggingEntered(const DraggingInfo& info) {
    // Without a delegate the drag is refused.
    lastOperation_ = delegate_ ? delegate_->dragOperation(info) : DragOperation::none;
    platform::consoleLine("[DND Overlay] draggingEntered -> op: " + operationText(lastOperation_));
    return lastOperation_;
}

DragOperation ForwardingDropOverlayView::draggingUpdated(const DraggingInfo& info) {
    lastOperation_ = delegate_ ? delegate_->dragOperation(info) : DragOperation::none;
    platform::consoleLine("[DND Overlay] draggingUpdated -> op: " + operationText(lastOperation_));
    return lastOperation_;
}

bool ForwardingDropOverlayView::prepareForDragOperation() {
    platform::consoleLine("[DND Overlay] prepareForDragOperation -> true");
    return true;
}

bool ForwardingDropOverlayView::performDragOperation(const QMimeData& pasteboard) {
    std::vector<std::string> types;
    for (const QString& format : pasteboard.formats()) types.push_back(format.toStdString());
    platform::consoleLine("[DND Overlay] performDragOperation - pasteboard types: " + printedTypeList(types));
    if (!delegate_) return false;
    const bool processedAny = delegate_->performDrop(pasteboard);
    platform::consoleLine(std::string("[DND Overlay] performDragOperation - processedAny: ") +
                          (processedAny ? "true" : "false"));
    // The highlight is removed even when nothing was processed, because concludeDragOperation
    // follows only a true result. After a successful drop endOfDrag therefore runs twice, and the
    // delegate's setDropHighlight(false) must bear being repeated.
    endOfDrag();
    return processedAny;
}

void ForwardingDropOverlayView::draggingExited() {
    platform::consoleLine("[DND Overlay] draggingExited");
    endOfDrag();
}

void ForwardingDropOverlayView::concludeDragOperation() {
    platform::consoleLine("[DND Overlay] concludeDragOperation");
    endOfDrag();
}

void ForwardingDropOverlayView::endOfDrag() {
    if (!delegate_) return;
    setDragActive(false);
    // The context lives only as long as this group, so the delegate must not keep the reference.
    runAnimationGroup([this](DropOverlayAnimationContext& context) { delegate_->setDropHighlight(false, context); });
}

void ForwardingDropOverlayView::runAnimationGroup(const std::function<void(DropOverlayAnimationContext&)>& body) {
    DropOverlayAnimationContext context;
    body(context);
    for (const auto& [view, alpha] : context.alphaChanges_) {
        // The QPointer is null if the view was destroyed after it asked for the change.
        if (!view) continue;
        // Two fades on the same opacity would write over each other, so the older one ends first.
        if (view->fade_) view->fade_->stop();
        const double target = std::clamp(alpha, 0.0, 1.0);
        // A duration that is zero, negative, NaN or infinite sets the opacity at once. Writing the
        // test as a negated comparison lets NaN in as well, since NaN > 0 is false.
        if (!(context.duration > 0) || !std::isfinite(context.duration)) {
            view->opacity_->setOpacity(target);
            continue;
        }
        // No start value is given, so the fade begins at the opacity of the moment and an
        // interrupted fade does not jump. A duration of 0.25 becomes 250 milliseconds.
        auto* fade = new QPropertyAnimation(view->opacity_, "opacity", view);
        fade->setDuration(static_cast<int>(std::lround(context.duration * 1000)));
        fade->setEndValue(target);
        view->fade_ = fade;
        // The animation deletes itself when it stops, and fade_, being a QPointer, then becomes
        // null without further work.
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

bool ForwardingDropOverlayView::event(QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) watchWindow();
    return QWidget::event(event);
}

void ForwardingDropOverlayView::watchWindow() {
    // A top-level widget may have no QWindow until it is shown, and reparenting can put the
    // overlay under another one. event() therefore calls this again on both occasions, and a null
    // handle simply leaves nothing watched.
    QWindow* handle = window()->windowHandle();
    if (handle == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = handle;
    if (handle) handle->installEventFilter(this);
}

bool ForwardingDropOverlayView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // Returning false lets the parent handle its own resize as usual.
        return false;
    }
    if (watched == watchedWindow_) return handleWindowDragEvent(event);
    return false;
}

bool ForwardingDropOverlayView::handleWindowDragEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* enter = static_cast<QDragEnterEvent*>(event);
            // Decided once per drag. For a drag of other types each later step returns false, so
            // the event goes on to the widgets.
            draggingOurs_ = carriesRegisteredType(enter->mimeData());
            if (!draggingOurs_) return false;
            // The event's position is relative to the window, while the delegate expects the
            // overlay's coordinates.
            const QPointF location = mapFrom(window(), enter->position());
            answer(enter, draggingEntered({*enter->mimeData(), location}));
            return true;
        }
        case QEvent::DragMove: {
            if (!draggingOurs_) return false;
            auto* move = static_cast<QDragMoveEvent*>(event);
            const QPointF location = mapFrom(window(), move->position());
            answer(move, draggingUpdated({*move->mimeData(), location}));
            return true;
        }
        case QEvent::DragLeave:
            // A leave event carries no data to test, so the decision made on entry is needed here.
            if (!draggingOurs_) return false;
            draggingOurs_ = false;
            draggingExited();
            return true;
        case QEvent::Drop: {
            if (!draggingOurs_) return false;
            draggingOurs_ = false;
            auto* drop = static_cast<QDropEvent*>(event);
            // A drag last refused is not dropped: it ends as if it had left.
            if (lastOperation_ == DragOperation::none || !drop->mimeData()) {
                drop->ignore();
                draggingExited();
                return true;
            }
            if (prepareForDragOperation() && performDragOperation(*drop->mimeData())) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                concludeDragOperation();
            } else {
                // Nothing more is called here: when a delegate is set, performDragOperation has
                // already ended the drag.
                drop->ignore();
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace linearization_window
