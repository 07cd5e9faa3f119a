/*
 * Starts a worker thread and waits for it in a local event loop on the calling thread. The worker
 * fills `result` and then posts the loop's quit; progress passes through an atomic that a timer
 * polls, and Cancel reaches the work through a shared token. The lambdas refer to locals, which
 * holds because the worker is joined before the function returns.
 */
#include "app/library_window/background_work.h"

#include "platform/imaging/render_cancellation.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace library_window {

imaging::ImagingStatus runInBackground(const QString& label, QWidget* parent, bool determinate,
                                       const std::function<imaging::ImagingStatus(const WorkProgress&)>& work) {
    constexpr int steps = 1000;
    auto token = std::make_shared<imaging::RenderCancellation>();
    std::atomic<int> done{0};
    std::optional<imaging::ImagingStatus> result;

    // A maximum of 0 is Qt's sign for a busy bar.
    QProgressDialog dialog(label, QObject::tr("Cancel"), 0, determinate ? steps : 0, parent);
    dialog.setWindowTitle(label);
    dialog.setAccessibleName(label);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Reaching the maximum must not close or reset the dialog, since work may go on after
    // reporting 1.0.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(progressDialogDelayMilliseconds);
    QTimer::singleShot(progressDialogDelayMilliseconds, &dialog, [&dialog] { dialog.show(); });
    if (auto* cancel = dialog.findChild<QPushButton*>()) cancel->setAccessibleName(QObject::tr("Cancel"));
    QObject::connect(&dialog, &QProgressDialog::canceled, [token] { token->cancel(); });

    // The worker only writes an atomic; the dialog reads it on the main thread.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (determinate) dialog.setValue(done.load());
    });
    poll.start();

    QEventLoop loop;
    std::thread worker([&] {
        {
            imaging::RenderCancellation::Scope scope(token);
            try {
                result = work([&done](double fraction) {
                    // Clamped first, so 0.5 stores 500 and 1.2 stores 1000.
                    done.store(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * steps));
                });
            } catch (const std::exception& error) {
                result = imaging::makeError(imaging::ImagingErrorCode::outOfMemory, error.what());
            }
        }
        // Queued, so that work finishing before loop.exec() has begun still ends the loop: the
        // quit waits in the main thread's queue.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // `result` may be read only after this.
    worker.join();
    poll.stop();
    dialog.hide();
    if (!result) return imaging::RenderCancellation::cancelledError();
    return *result;
}

}  // namespace library_window
