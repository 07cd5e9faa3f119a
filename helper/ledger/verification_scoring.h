// Verification scoring: judges a measured verification wedge against the tolerances of its process. It asks
// whether the sheet could see a change of the size that matters (its replicate noise), whether the tone is
// still on aim (the solver's deviation from aim in L*), and whether the process kept the tonal range it had
// when the curve was solved, and folds the three into one outcome with findings in plain sentences.
// Pure functions, no state.
#pragma once

#include "helper/charts/measured_chart.h"
#include "helper/ledger/response_solver.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledger {

// The limits of one process family, all in L*.
struct ProcessTolerance {
    std::string name;                  // shown to the user
    std::vector<std::string> matches;  // lower-case words; a process name containing one selects this tolerance
    double warnAtLightness = 0;        // tone error above which the tone verdict is warn
    double failAtLightness = 0;        // tone error above which the tone verdict is fail
    double rangeWarnLightness = 0;     // change of range above which the range verdict is warn
    double rangeFailLightness = 0;     // change of range above which the range verdict is fail

    static const ProcessTolerance platinumPalladium;
    static const ProcessTolerance cyanotype;
    static const ProcessTolerance silver;
    static const ProcessTolerance gum;
    static const ProcessTolerance carbon;
    static const ProcessTolerance unknown;
    // The recognised families, in the order they are tried.
    static const std::array<ProcessTolerance, 5> table;

    // While false, every score carries the note that the limits are unconfirmed.
    static constexpr bool areFieldValidated = false;

    // The first table entry one of whose words occurs in the lower-cased process text (inside longer words
    // too); `unknown` for no text, an empty one, or no match.
    static const ProcessTolerance& forProcess(const std::optional<std::string>& process);

    // One sentence stating the four limits.
    std::string summary() const;

    friend bool operator==(const ProcessTolerance&, const ProcessTolerance&) = default;
};

// The verdict on a wedge. The values are the severities, so `<` compares severity: pass, warn, inconclusive,
// fail from least to most severe.
enum class VerificationOutcome {
    pass = 0,
    warn = 1,
    fail = 3,
    inconclusive = 2,
};

std::string_view rawValue(VerificationOutcome outcome);  // "pass", "warn", "fail", "inconclusive"
std::string_view headline(VerificationOutcome outcome);  // "PASS", "WARN", "FAIL", "CANNOT TELL"
int severity(VerificationOutcome outcome);
// Exactly one of the four raw texts; nothing otherwise.
std::optional<VerificationOutcome> verificationOutcomeFromRawValue(std::string_view rawValue);

struct VerificationScore {
    VerificationOutcome outcome = VerificationOutcome::pass;
    ProcessTolerance tolerance;
    double toneErrorLightness = 0;  // worst tone error, L*
    double rangeNow = 0;            // paper minus full ink as solved, L*
    std::optional<double> rangeWhenSolved;
    // Twice the replicate standard deviation; absent when the sheet has none (one reading per tonal value).
    std::optional<double> detectionLimit;
    // The range verdict is not pass and at least as severe as the tone verdict.
    bool rangeIsTheProblem = false;
    std::vector<std::string> findings;  // in the order they were produced

    // rangeWhenSolved - rangeNow (positive when range was lost); absent without rangeWhenSolved.
    std::optional<double> rangeLost() const;
    // The headline and its clause, then every finding, one per line.
    std::string report() const;

    friend bool operator==(const VerificationScore&, const VerificationScore&) = default;
};

namespace VerificationScorer {

// Solves the wedge with the response solver (default smoothing, 256 samples) and judges it. Throws whatever the
// solver throws, unchanged; refuses nothing itself.
VerificationScore score(const charts::MeasuredChart& chart, Aim aim, std::optional<double> referenceRange,
                        const ProcessTolerance& tolerance);

}  // namespace VerificationScorer

}  // namespace ledger
