// Printer ICC profiles (version 2.1, class "prtr", RGB device space, Lab connection space) built from the
// lightness ramp of a printed process. Their lookup tables treat the device as gray: every RGB triple is read as
// its mean gray, and every PCS colour prints as R = G = B. An optional transfer curve (TRC) on the unit range
// reshapes device values on the way in and out.
//
// The gray builder keeps the ramp's own a* and b*, so the profile carries the tone of paper and process; the
// negative builder writes a neutral profile for digital negatives, may invert the device values, and links its
// tables to the colorimetric and saturation intents as well.
//
// Builders keep no state: every call builds new profile bytes and may run on any thread. The save actions show
// a save panel and alerts through the Prompter and so belong to the main thread.
#pragma once

#include "app/color/icc_profile_writer.h"

#include "shared/documents/cielab.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace color {

class ICCBuildError : public std::exception {
public:
    enum class Kind { invalidRamp, invalidTRC };

    static ICCBuildError invalidRamp() { return ICCBuildError(Kind::invalidRamp); }
    static ICCBuildError invalidTRC() { return ICCBuildError(Kind::invalidTRC); }

    Kind kind() const { return kind_; }
    // The case's name ("invalidRamp", "invalidTRC"): the error has no descriptive text of its own.
    const char* what() const noexcept override;

    friend bool operator==(const ICCBuildError& lhs, const ICCBuildError& rhs) { return lhs.kind_ == rhs.kind_; }

private:
    explicit ICCBuildError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

}  // namespace color

template <>
struct std::hash<color::ICCBuildError> {
    std::size_t operator()(const color::ICCBuildError& error) const noexcept {
        return std::hash<int>()(static_cast<int>(error.kind()));
    }
};

namespace color {

// The curve and ramp operations the table writers share. "Rounded" is always half away from zero.
namespace GrayRampTables {

inline constexpr int minimumGridPoints = 5;
inline constexpr int maximumGridPoints = 33;
inline constexpr std::size_t minimumRampEntries = 16;

// round(i / 255 × 65535) = i × 257, three times (768 values).
std::vector<std::uint16_t> identityTables();

// A running maximum from the first entry, then every entry clamped to 0 … 1.
std::vector<double> prepareTRC(std::vector<double> trc);
// The TRC at x (clamped to 0 … 1), linear between neighbouring entries. Needs at least one entry.
double evaluateTRC(const std::vector<double>& trc, double x);
// 256 values rounded(TRC(i / 255) × 65535).
std::vector<std::uint16_t> sampleTRC256(const std::vector<double>& trc);
// The device value whose TRC is y (clamped to 0 … 1), by 24 rounds of bisection on 0 … 1.
double invertTRC(const std::vector<double>& trc, double y);
// 256 values rounded(invertTRC(i / 255) × 65535).
std::vector<std::uint16_t> sampleInverseTRC256(const std::vector<double>& trc);
// The ramp's colour at x (clamped to 0 … 1) over its evenly spaced entries; L* then clamped to 0 … 100.
documents::CIELab interpolateRamp(const std::vector<documents::CIELab>& ramp, double x);

// Every entry's L* clamped to 0 … 100 and forced strictly increasing by steps of at least 1e-9.
std::vector<double> increasingLightness(const std::vector<documents::CIELab>& ramp);
// Where a lightness lies on the increasing list, 0 … 1: the bracketing entries by binary search, then linear.
double rampPosition(const std::vector<double>& Ls, double Lc);
// The lightness a B2A0 grid index k of g stands for, clamped to the ramp's range and to 100.
double gridLightness(int k, int gridPoints, const std::vector<double>& Ls);

// lut16 tables. The gray ones follow the ramp's colour; the negative ones use the L* of a neutral ramp
// ordered dark to light. `trc`, when given, must be prepared (prepareTRC).
ICCProfileWriter::Bytes makeGrayA2B0(const std::vector<documents::CIELab>& ramp, int gridPoints,
                                     const std::optional<std::vector<double>>& trc);
ICCProfileWriter::Bytes makeGrayB2A0(const std::vector<double>& Ls, int gridPoints,
                                     const std::optional<std::vector<double>>& trc);
ICCProfileWriter::Bytes makeNegativeA2B0(const std::vector<documents::CIELab>& neutralRamp, int gridPoints,
                                         const std::optional<std::vector<double>>& trc, bool invert);
ICCProfileWriter::Bytes makeNegativeB2A0(const std::vector<double>& Ls, int gridPoints,
                                         const std::optional<std::vector<double>>& trc, bool invert);

// The fixed ASCII line of every profile's "cprt" tag.
inline constexpr const char* copyrightNotice = "Created with PellorDN";

}  // namespace GrayRampTables

namespace GrayRampICCBuilder_TRC_LABPCS {

// The ramp ordered dark to light (it is not reordered here), at least 16 finite entries; grid points 5 … 33;
// a TRC of at least two finite entries. Throws ICCBuildError: invalidRamp for a short or non-finite ramp or
// grid points out of range, invalidTRC for a TRC that is too short or holds a value that is no number.
// Tags: "desc", "cprt", "wtpt" (the ramp's last entry as passed in), "A2B0", "B2A0".
ICCProfileWriter::Bytes build(const std::vector<documents::CIELab>& ramp, const std::string& description,
                              int gridPoints, const std::optional<std::vector<double>>& trc);

inline constexpr const char* neutralDescription = "HM Neutral Output (LAB PCS + TRC)";
inline constexpr const char* neutralFileName = "HM-Neutral.icc";

// Builds with the neutral description and 17 grid points and offers the profile in a save panel ("icc" files,
// proposed name "HM-Neutral.icc"). A build or write failure is told in an alert.
void saveNeutralProfile(const std::vector<documents::CIELab>& ramp, const std::optional<std::vector<double>>& trc);

}  // namespace GrayRampICCBuilder_TRC_LABPCS

namespace NegativeTRCGrayICCBuilder {

// The ramp in either order (a light-to-dark ramp is reversed), at least 16 finite entries, made neutral
// (a* = b* = 0). Same checks as the gray builder. Tags: "desc", "wtpt", "A2B0", "B2A0", "cprt", with "A2B1" and
// "A2B2" linked to "A2B0" and "B2A1" and "B2A2" to "B2A0". With `invert`, device black prints the lightest L*.
ICCProfileWriter::Bytes build(const std::vector<documents::CIELab>& ramp, const std::string& description,
                              int gridPoints, const std::optional<std::vector<double>>& trc, bool invert);

inline constexpr const char* defaultFileName = "Darkroom-Neg-TRC.icc";

// Builds with the given settings and offers the profile in a save panel ("icc" files, proposed name
// "Darkroom-Neg-TRC.icc"). A build or write failure is told in an alert.
void saveProfile(const std::vector<documents::CIELab>& ramp, const std::optional<std::vector<double>>& trc, bool invert,
                 const std::string& description, int gridPoints);

}  // namespace NegativeTRCGrayICCBuilder

}  // namespace color
