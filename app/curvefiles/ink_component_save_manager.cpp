/*
 * Keeps the installed factory and passes the curve file and Lab ramp on to it, so callers get a
 * manager without knowing its concrete class.
 */
#include "app/curvefiles/ink_component_save_manager.h"

using namespace documents;

namespace curvefiles {

namespace {

// A function-local static is built on first use, so a factory can be installed during static
// initialization.
InkComponentSaveManager::Factory& installedFactory() {
    static InkComponentSaveManager::Factory factory;
    return factory;
}

}  // namespace

InkComponentSaveManager::InkComponentSaveManager(QuadDataFile quadData, std::vector<CIELab> lab)
    : quadData_(std::move(quadData)), lab_(std::move(lab)) {}

InkComponentSaveManager::~InkComponentSaveManager() = default;

std::unique_ptr<InkComponentSaveManager> InkComponentSaveManager::make(QuadDataFile quadData, std::vector<CIELab> lab) {
    // Calling an empty std::function would throw, so a missing factory is answered with null.
    if (!installedFactory()) return nullptr;
    return installedFactory()(std::move(quadData), std::move(lab));
}

void InkComponentSaveManager::setFactory(Factory factory) {
    installedFactory() = std::move(factory);
}

}  // namespace curvefiles
