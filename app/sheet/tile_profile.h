// A correction profile as a sheet carries it: the curve, what it serves, and the Lab ramps for soft proofing.
#pragma once

#include "app/base/correction_domain.h"
#include "app/sheet/file_url.h"
#include "app/sheet/sheet_enumerations.h"
#include "shared/documents/cielab.h"

#include <optional>
#include <string>
#include <vector>

namespace sheet {

// The Lab values of the printed process as measured, and the Lab ramp the corrected print is aimed at. Either
// may be empty; a profile for a RIP positive sheet may carry only a target.
struct SoftProofRamps {
    std::vector<documents::CIELab> measured{};
    std::vector<documents::CIELab> target{};

    // One ramp with the target's lightness and the measured colour of the process. With both ramps present the
    // result has one entry per target entry, both ramps taken light to dark: target entry i gets the a* and b*
    // of the measured entry at the same relative position. Only a target: the target as stored; only
    // measurements: the measurements light to dark.
    std::vector<documents::CIELab> printRamp() const;

    // The soft-proof colour of a gray value (1 the lightest tone, 0 the darkest), interpolated along the print
    // ramp taken light to dark; values beyond 0 and 1 give the ends. Nothing for an empty ramp or a NaN gray.
    std::optional<documents::CIELab> printLab(double gray) const;

    bool operator==(const SoftProofRamps&) const = default;
};

struct TileProfile {
    // Output values on a 0 to 100 scale for evenly spaced inputs, lowest to highest; empty applies no correction.
    std::vector<double> curve{};
    std::string name{};
    ProcessKind processKind = ProcessKind::negative;
    std::optional<SoftProofRamps> ramps{};
    std::optional<std::string> calibrationContext{};  // label of the calibration the curve belongs to
    std::optional<base::CorrectionDomain> curveDomain{};  // where the curve was built; reconciled with processKind
    std::optional<FileURL> sourceURL{};               // the profile file the curve was read from

    bool operator==(const TileProfile&) const = default;
};

}  // namespace sheet
