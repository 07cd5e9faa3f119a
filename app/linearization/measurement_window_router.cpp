/*
 * Keeps one process-wide, non-owning pointer to the installed router in an atomic, so threads can
 * read and replace the pointer without a data race.
 */
#include "app/linearization/measurement_window_router.h"

#include <atomic>

namespace linearization {

namespace {
std::atomic<MeasurementWindowRouter*> installedRouter{nullptr};
}  // namespace

MeasurementWindowRouter* MeasurementWindowRouter::current() {
    return installedRouter.load();
}

void MeasurementWindowRouter::setCurrent(MeasurementWindowRouter* router) {
    installedRouter.store(router);
}

}  // namespace linearization
