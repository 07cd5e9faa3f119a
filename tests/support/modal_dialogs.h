#pragma once
// Answering the modal dialogs that the code under test opens and runs itself.

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testing_support {

// Waits (on the event loop, up to five seconds) for a visible modal dialog, then hands it to `act`.
inline void whenModal(std::function<void(QWidget*)> act, int attemptsLeft = 500) {
    QTimer::singleShot(10, [act = std::move(act), attemptsLeft]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            act(modal);
        } else if (attemptsLeft > 0) {
            whenModal(std::move(act), attemptsLeft - 1);
        }
    });
}

// While alive, hands every modal dialog to `act` once it shows, from the event loop (a posted call, no polling
// timer), so it answers in whatever event loop the dialog runs: one started from a socket, a posted call or an
// accessibility action alike.
class WhenModalShown : public QObject {
public:
    explicit WhenModalShown(std::function<void(QWidget*)> act) : act_(std::move(act)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* shown = static_cast<QWidget*>(watched);
            if (shown->isWindow() && shown->isModal())
                QMetaObject::invokeMethod(
                    this,
                    [this, dialog = QPointer<QWidget>(shown)] {
                        if (dialog && dialog->isVisible()) act_(dialog.data());
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void(QWidget*)> act_;
};

}  // namespace testing_support
