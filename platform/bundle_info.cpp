/*
 * Supplies the identity of the running process from build-time constants, with one replaceable
 * value shared by all threads behind a mutex. A program that wants other facts calls setMain
 * before anything reads main or logSubsystem, since earlier readers get the application's.
 */
#include "platform/bundle_info.h"

#include "platform/bundle_config.h"

#include <mutex>

namespace platform {

namespace {
std::mutex mainMutex;
std::optional<BundleInfo> mainInfo;
}  // namespace

BundleInfo BundleInfo::application() {
    BundleInfo info;
    info.identifier = PELLOR_BUNDLE_IDENTIFIER;
    info.shortVersion = PELLOR_SHORT_VERSION;
    info.buildNumber = PELLOR_BUILD_NUMBER;
    info.displayName = PELLOR_DISPLAY_NAME;
    info.name = PELLOR_BUNDLE_NAME;
    info.variantSlug = PELLOR_VARIANT_SLUG;
    return info;
}

BundleInfo BundleInfo::helper() {
    // The helper shares the application's version and edition folder but has no bundle of its own.
    BundleInfo info = application();
    info.identifier.reset();
    info.name = "pellor-lr";
    info.displayName = "pellor-lr";
    return info;
}

BundleInfo BundleInfo::main() {
    std::lock_guard lock(mainMutex);
    // Returns a copy, so a later setMain cannot change what a caller already holds.
    if (mainInfo) return *mainInfo;
    return application();
}

void BundleInfo::setMain(BundleInfo info) {
    std::lock_guard lock(mainMutex);
    mainInfo = std::move(info);
}

std::string BundleInfo::logSubsystem() {
    // main takes and releases the lock itself; holding mainMutex around this call would deadlock.
    const auto identifier = main().identifier;
    return identifier && !identifier->empty() ? *identifier : "pellor-lr";
}

}  // namespace platform
