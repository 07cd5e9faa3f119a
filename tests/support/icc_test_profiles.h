#pragma once
// Small ICC profiles made by Little CMS for tests, as the bytes a profile file holds.

#include <lcms2.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace testing_support {

// The serialised bytes of `profile`, which is closed.
inline std::vector<std::uint8_t> iccBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An RGB profile on a D50 white with the given primaries and one gamma for all three channels. Without a device
// class it keeps the one Little CMS gives.
inline std::vector<std::uint8_t> rgbProfileBytes(const cmsCIExyYTRIPLE& primaries, double gamma,
                                                 std::optional<cmsProfileClassSignature> deviceClass = std::nullopt) {
    const cmsCIExyY white{0.3457, 0.3585, 1};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (deviceClass) cmsSetDeviceClass(profile, *deviceClass);
    return iccBytes(profile);
}

// A gray profile on D50 with the given gamma.
inline std::vector<std::uint8_t> grayProfileBytes(double gamma,
                                                  std::optional<cmsProfileClassSignature> deviceClass = std::nullopt) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    if (deviceClass) cmsSetDeviceClass(profile, *deviceClass);
    return iccBytes(profile);
}

// A header-only output profile of the given colour space: enough for every check that looks at the header, and
// no colour transform can be built from it (it has no tags).
inline std::vector<std::uint8_t> placeholderOutputProfileBytes(cmsColorSpaceSignature colorSpace) {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, colorSpace);
    cmsSetPCS(profile, cmsSigLabData);
    return iccBytes(profile);
}

// A header-only CMYK output profile.
inline std::vector<std::uint8_t> cmykPlaceholderProfileBytes() {
    return placeholderOutputProfileBytes(cmsSigCmykData);
}

}  // namespace testing_support
