// The drop target of the linearization window: an invisible widget laid over the whole window that takes
// every file drag, asks its delegate which operation to show, hands a drop to the delegate and lets every
// mouse click through to the controls below.
//
// Qt hands a drag to the deepest widget that accepts drops (a text field would take a dropped file's path),
// so the overlay watches the drag events of its window's QWindow, which sees them before any widget. Drags
// carrying "text/uri-list" or "text/plain" are the overlay's: entered, updated any number of times, then
// exited, or prepare, perform and (after a drop the delegate took) conclude. Other drags pass on unchanged.
// Every step writes its "[DND Overlay] …" console line.
//
// Usage by the window: `new ForwardingDropOverlayView(view)` over the view it covers (it follows the view's
// size and stays on top), then `setDelegate(controller)`. Main thread only.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QGraphicsOpacityEffect;
class QMimeData;
class QPropertyAnimation;
class QWindow;

namespace linearization_window {

class ForwardingDropOverlayView;

// The operation a drag would perform, with the numeric values the console lines show.
enum class DragOperation : unsigned { none = 0, copy = 1 };

// What the delegate learns about a drag in progress.
struct DraggingInfo {
    const QMimeData& draggingPasteboard;
    QPointF draggingLocation;  // in the overlay's coordinates
};

// An animation group's settings: the delegate sets the duration and asks for the overlay's alpha; the changes
// run together when the group closes.
class DropOverlayAnimationContext {
public:
    double duration = 0.25;  // seconds

    void animateAlphaValue(ForwardingDropOverlayView& view, double alpha);

private:
    friend class ForwardingDropOverlayView;
    std::vector<std::pair<QPointer<ForwardingDropOverlayView>, double>> alphaChanges_;
};

class DropOverlayDelegate {
public:
    virtual ~DropOverlayDelegate() = default;
    // The operation to show for the drag; none refuses it.
    virtual DragOperation dragOperation(const DraggingInfo& info) = 0;
    // Processes the dropped items; true when at least one was processed.
    virtual bool performDrop(const QMimeData& pasteboard) = 0;
    // Sets the highlight inside the animation group the overlay opened.
    virtual void setDropHighlight(bool visible, DropOverlayAnimationContext& context) = 0;
};

class ForwardingDropOverlayView : public QWidget {
    Q_OBJECT

public:
    // The types the overlay takes: file and other URLs, and plain text.
    static const std::vector<std::string>& registeredDraggedTypes();

    // Covers `parent` (following its size, on top of its other children), alpha 0, not hidden.
    explicit ForwardingDropOverlayView(QWidget* parent = nullptr);
    ~ForwardingDropOverlayView() override;

    DropOverlayDelegate* delegate() const { return delegate_; }
    void setDelegate(DropOverlayDelegate* delegate) { delegate_ = delegate; }  // not owned

    // While true the overlay takes mouse events itself; otherwise clicks reach the widgets below. Cleared at the
    // end of every drag; nothing in the window sets it.
    bool dragActive() const { return dragActive_; }
    void setDragActive(bool active);

    // The overlay's opacity, 0 to 1; animated through DropOverlayAnimationContext.
    double alphaValue() const;
    void setAlphaValue(double alpha);

    // ---- the dragging-destination steps (the QWindow's drag events are mapped onto these) ----
    DragOperation draggingEntered(const DraggingInfo& info);
    DragOperation draggingUpdated(const DraggingInfo& info);
    bool prepareForDragOperation();
    bool performDragOperation(const QMimeData& pasteboard);
    void draggingExited();
    void concludeDragOperation();

    // The "[…]" form of a type list: ["text/uri-list", "text/plain"]; "[]" when empty.
    static std::string printedTypeList(const std::vector<std::string>& types);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void watchWindow();
    bool handleWindowDragEvent(QEvent* event);
    void endOfDrag();
    void runAnimationGroup(const std::function<void(DropOverlayAnimationContext&)>& body);

    QPointer<QWindow> watchedWindow_;
    DropOverlayDelegate* delegate_ = nullptr;
    bool dragActive_ = false;
    bool draggingOurs_ = false;  // the drag in progress carries a registered type
    DragOperation lastOperation_ = DragOperation::none;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPointer<QPropertyAnimation> fade_;
};

}  // namespace linearization_window
