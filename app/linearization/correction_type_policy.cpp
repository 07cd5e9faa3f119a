/*
 * Turns a settings word into the curve type of a new model. current() loads the policy through
 * fromSettings, which translates the word into a kind, and curveType then combines that kind with
 * the user's tick.
 */
#include "app/linearization/correction_type_policy.h"

#include "platform/settings.h"

namespace linearization {

// These words are what the settings hold, so they must match the ones the parser below accepts.
std::string_view rawValue(CorrectionTypePolicy::Kind kind) {
    return kind == CorrectionTypePolicy::Kind::positiveOnly ? "positiveOnly" : "negativeUnlessChecked";
}

std::optional<CorrectionTypePolicy::Kind> correctionTypePolicyKindFromRawValue(std::string_view text) {
    if (text == "positiveOnly") return CorrectionTypePolicy::Kind::positiveOnly;
    if (text == "negativeUnlessChecked") return CorrectionTypePolicy::Kind::negativeUnlessChecked;
    return std::nullopt;
}

const CorrectionTypePolicy& CorrectionTypePolicy::current() {
    static const CorrectionTypePolicy policy = fromSettings(platform::Settings::standard());
    return policy;
}

CorrectionTypePolicy CorrectionTypePolicy::fromSettings(const platform::Settings& settings) {
    CorrectionTypePolicy policy;
    if (const auto text = settings.stringValue(settingKey)) {
        if (const auto kind = correctionTypePolicyKindFromRawValue(*text)) policy.kind = *kind;
    }
    return policy;
}

CorrectionCurveType CorrectionTypePolicy::curveType(bool positiveChecked) const {
    if (kind == Kind::positiveOnly || positiveChecked) return CorrectionCurveType::positve;
    return CorrectionCurveType::negative;
}

}  // namespace linearization
