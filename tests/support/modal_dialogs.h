#pragma once
// Answering the modal dialogs that the code under test opens and runs itself.

#include <QApplication>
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

}  // namespace testing_support
