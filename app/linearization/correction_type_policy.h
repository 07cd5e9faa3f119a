// Which curve type a new linearization model gets. The choice is a setting read once per run of the program:
// either every model corrects for a positive process, or models are negative unless the user ticks the screen's
// positive option.
#pragma once

#include "app/linearization/correction_curve.h"

#include <optional>
#include <string_view>

namespace platform {
class Settings;
}

namespace linearization {

struct CorrectionTypePolicy {
    enum class Kind { positiveOnly, negativeUnlessChecked };

    // The user-defaults key; its value is the kind's name ("positiveOnly", "negativeUnlessChecked").
    static constexpr const char* settingKey = "CorrectionTypePolicy";

    Kind kind = Kind::negativeUnlessChecked;

    // The policy of this run: the standard settings' value the first time it is asked for, kept from then on.
    static const CorrectionTypePolicy& current();
    // The policy a settings store holds; `negativeUnlessChecked` when the key is missing or names no kind.
    static CorrectionTypePolicy fromSettings(const platform::Settings& settings);

    // `positve` for positiveOnly; otherwise `positve` only when the user ticked the positive option.
    CorrectionCurveType curveType(bool positiveChecked) const;
};

std::string_view rawValue(CorrectionTypePolicy::Kind kind);
std::optional<CorrectionTypePolicy::Kind> correctionTypePolicyKindFromRawValue(std::string_view text);

}  // namespace linearization
