// Long work of the image windows (decoding a large scan, writing its full-size negative) run on a thread of its
// own while the main thread keeps handling events: the caller waits for the result as for a modal dialog, the
// windows keep painting, and a modal progress dialog with "Cancel" appears once the work has taken longer than a
// moment. Cancel sets the work's render cancellation token, which the imaging readers and writers poll between
// bands. Main thread only.
#pragma once

#include "platform/imaging/imaging_result.h"

#include <QString>

#include <functional>

class QWidget;

namespace library_window {

// Receives the fraction done (0 … 1) on the working thread.
using WorkProgress = std::function<void(double fraction)>;

// Runs `work` on another thread with a fresh render cancellation token published on it and returns what it
// gave. `label` is the progress dialog's text; `determinate` shows the fraction, else a busy bar.
imaging::ImagingStatus runInBackground(const QString& label, QWidget* parent, bool determinate,
                                       const std::function<imaging::ImagingStatus(const WorkProgress&)>& work);

// How long work runs before the progress dialog shows.
inline constexpr int progressDialogDelayMilliseconds = 200;

}  // namespace library_window
