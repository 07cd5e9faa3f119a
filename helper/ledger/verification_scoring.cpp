/*
 * Turns a measured wedge into one outcome and the sentences that explain it. forProcess picks a
 * set of limits by word search, and score takes such a set as a parameter. The solver reduces the
 * chart to a range and a deviation, from which score gathers up to three verdicts: noise, tone and
 * range. The most severe one becomes the outcome, so noise can turn a warn into inconclusive but
 * cannot hide a fail. Findings are appended as the steps run, so the order of the code is the
 * order in which report prints them.
 */
#include "helper/ledger/verification_scoring.h"

#include "platform/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>

using namespace charts;

namespace ledger {

// The values are positional: name, words, tone warn, tone fail, range warn, range fail. Swapping
// two numbers still compiles and silently changes verdicts. Words are searched literally in
// lower-cased text, so each spelling needs its own entry: "Pt/Pd print" is found through "pt/pd",
// while "pt-pd" matches none of these.
const ProcessTolerance ProcessTolerance::platinumPalladium{
    "Platinum / palladium", {"platinum", "palladium", "pt/pd", "ptpd", "pt pd", "ziatype"}, 1.5, 3.0, 3.0, 6.0};
const ProcessTolerance ProcessTolerance::cyanotype{"Cyanotype", {"cyanotype", "cyano"}, 2.5, 5.0, 4.0, 8.0};
const ProcessTolerance ProcessTolerance::silver{
    "Salt, van dyke and other silver processes",
    {"salt", "salted", "van dyke", "vandyke", "kallitype", "argyrotype", "silver"},
    2.0,
    4.0,
    3.5,
    7.0};
// Tried after platinum, cyanotype and silver, so a combined name goes to the earlier family: "gum
// over cyanotype" gets the cyanotype tone limits 2.5 and 5.0, not 4.0 and 8.0.
const ProcessTolerance ProcessTolerance::gum{
    "Gum bichromate", {"gum", "bichromate", "dichromate"}, 4.0, 8.0, 6.0, 12.0};
const ProcessTolerance ProcessTolerance::carbon{"Carbon transfer", {"carbon", "carbro"}, 2.0, 4.0, 4.0, 8.0};
// Stays out of the table and has no words, so the search cannot select it; forProcess returns it
// when nothing else fits.
const ProcessTolerance ProcessTolerance::unknown{"Unrecognized process", {}, 2.5, 5.0, 4.0, 8.0};
// Defined after the entries it copies: one translation unit initialises in order of definition.
const std::array<ProcessTolerance, 5> ProcessTolerance::table = {platinumPalladium, cyanotype, silver, gum, carbon};

// Hands out a reference to a static object, so the result stays valid after the call and no
// strings are copied.
const ProcessTolerance& ProcessTolerance::forProcess(const std::optional<std::string>& process) {
    if (!process) return unknown;
    const std::string text = platform::lowercased(*process);
    for (const ProcessTolerance& entry : table) {
        for (const std::string& word : entry.matches) {
            if (text.find(word) != std::string::npos) return entry;
        }
    }
    // Empty text ends here too, since none of the words can be found in it.
    return unknown;
}

// Rounds each limit to one decimal, so a limit such as 2.25 would be shown less exactly than it is
// applied.
std::string ProcessTolerance::summary() const {
    using platform::formatFixed;
    return name + ": warn past " + formatFixed(warnAtLightness, 1) + " L* of tone error, fail past " +
           formatFixed(failAtLightness, 1) + "; warn on losing " + formatFixed(rangeWarnLightness, 1) +
           " L* of range, fail past " + formatFixed(rangeFailLightness, 1) +
           ". (a starting point chosen by reasoning about the process, not yet confirmed by field data)";
}

// verificationOutcomeFromRawValue reads these words back, so after renaming one, text written with
// the old word is no longer recognised.
std::string_view rawValue(VerificationOutcome outcome) {
    switch (outcome) {
        case VerificationOutcome::pass:
            return "pass";
        case VerificationOutcome::warn:
            return "warn";
        case VerificationOutcome::fail:
            return "fail";
        case VerificationOutcome::inconclusive:
            return "inconclusive";
    }
    // Reached only by a value outside the four enumerators, such as a cast integer; it then reads
    // as undecided rather than as a pass.
    return "inconclusive";
}

std::string_view headline(VerificationOutcome outcome) {
    switch (outcome) {
        case VerificationOutcome::pass:
            return "PASS";
        case VerificationOutcome::warn:
            return "WARN";
        case VerificationOutcome::fail:
            return "FAIL";
        case VerificationOutcome::inconclusive:
            return "CANNOT TELL";
    }
    return "CANNOT TELL";
}

// Relies on the explicit enum numbers, where inconclusive is 2 and fail is 3 although they are
// declared the other way round.
int severity(VerificationOutcome outcome) {
    return static_cast<int>(outcome);
}

// Compares with rawValue instead of a second set of words, so writing and reading agree. Case
// counts: "warn" is found, "WARN" is not. A new outcome has to be added to this list by hand.
std::optional<VerificationOutcome> verificationOutcomeFromRawValue(std::string_view text) {
    for (const VerificationOutcome outcome : {VerificationOutcome::pass, VerificationOutcome::warn,
                                              VerificationOutcome::fail, VerificationOutcome::inconclusive}) {
        if (rawValue(outcome) == text) return outcome;
    }
    return std::nullopt;
}

// A gain comes out negative: 80 when solved and 84.5 now gives -4.5.
std::optional<double> VerificationScore::rangeLost() const {
    if (!rangeWhenSolved) return std::nullopt;
    return *rangeWhenSolved - rangeNow;
}

// The flag rangeIsTheProblem changes the clause only for warn and fail. score sets it as its last
// step, so the text fits only a finished score.
std::string VerificationScore::report() const {
    std::string clause;
    switch (outcome) {
        case VerificationOutcome::pass:
            clause = "nothing has moved enough to matter.";
            break;
        case VerificationOutcome::warn:
            clause = rangeIsTheProblem ? "the process has moved a little. Worth a look at the chemistry, not the curve."
                                       : "something has moved. Worth a look before the next important print.";
            break;
        case VerificationOutcome::fail:
            clause = rangeIsTheProblem ? "the process itself has changed. A new curve is not the fix."
                                       : "this condition has drifted. Run the loop again before printing.";
            break;
        case VerificationOutcome::inconclusive:
            clause = "this sheet cannot answer the question.";
            break;
    }
    std::string text = std::string(headline(outcome)) + " \u2014 " + clause;
    for (const std::string& finding : findings) text += "\n" + finding;
    return text;
}

namespace VerificationScorer {

namespace {

// Strict: a value exactly at a limit does not cross it.
VerificationOutcome verdict(double value, double warnAt, double failAt) {
    // The fail limit is tested first because a value past it is normally past the warn limit too.
    // With limits 1.5 and 3.0, a value of 1.5 passes, 3.0 warns and 3.1 fails.
    if (value > failAt) return VerificationOutcome::fail;
    if (value > warnAt) return VerificationOutcome::warn;
    return VerificationOutcome::pass;
}

}  // namespace

VerificationScore score(const MeasuredChart& chart, Aim aim, std::optional<double> referenceRange,
                        const ProcessTolerance& tolerance) {
    using platform::formatFixed;
    // Runs before any result exists, so an exception from the solver leaves no half-filled score
    // behind.
    const SolvedRefinement solved = ResponseSolver::solve(chart, aim, Smoothing::fromMeasuredNoise(), 256);

    VerificationScore result;
    result.tolerance = tolerance;
    result.rangeNow = solved.rangeInLightness;
    const double deviation = solved.largestDeviationFromAim;
    // The deviation is a fraction of the range, and multiplying by the range turns it into L*, the
    // unit of the limits. A range of 90 with a deviation of 0.02 gives 1.8 L*, which warns for
    // platinum (1.5) but passes for cyanotype (2.5).
    result.toneErrorLightness = result.rangeNow * deviation;
    result.rangeWhenSolved = referenceRange;

    std::vector<VerificationOutcome> verdicts;
    std::vector<std::string>& findings = result.findings;

    if (const std::optional<double> deviationOfCopies = ResponseSolver::replicateStandardDeviation(chart)) {
        const double limit = 2.0 * *deviationOfCopies;
        result.detectionLimit = limit;
        // The noise is held against the tone warn limit, the smallest drift the sheet has to
        // reveal. Copies with a standard deviation of 1.0 give a limit of 2.0: too coarse for
        // platinum at 1.5, good enough for cyanotype at 2.5. Tone and range are still judged
        // afterwards, so a fail can outrank this verdict.
        if (limit > tolerance.warnAtLightness) {
            verdicts.push_back(VerificationOutcome::inconclusive);
            findings.push_back(
                "The copies of each value on this sheet disagree by enough that it could not have "
                "detected a " +
                formatFixed(tolerance.warnAtLightness, 1) + " L* drift \u2014 its own noise is " +
                formatFixed(limit, 1) +
                " L*. A real problem of exactly the size worth catching would be invisible here.");
            findings.push_back(
                "Measure it again, more carefully, before believing any result from it. A dusty sheet, a "
                "tilted scan or a marked patch will do this.");
        } else {
            findings.push_back("This sheet could see a change of " + formatFixed(limit, 1) + " L* or larger.");
        }
    } else {
        // No verdict is added here, so a sheet without copies is judged on tone and range alone
        // and cannot come out inconclusive.
        findings.push_back(
            "This file carries one reading per tonal value, so there is no way to know what it could "
            "and could not detect. Measuring each patch separately would tell you.");
    }

    const VerificationOutcome tone =
        verdict(result.toneErrorLightness, tolerance.warnAtLightness, tolerance.failAtLightness);
    verdicts.push_back(tone);
    findings.push_back("Tone is off aim by " + formatFixed(result.toneErrorLightness, 2) + " L* at worst (" +
                       formatFixed(deviation * 100, 1) + "% of the range). The limit for " + tolerance.name + " is " +
                       formatFixed(tolerance.warnAtLightness, 1) + " to warn, " +
                       formatFixed(tolerance.failAtLightness, 1) + " to fail.");

    // Without a reference this stays pass and is not added to the verdicts, which also keeps
    // rangeIsTheProblem false below.
    VerificationOutcome range = VerificationOutcome::pass;
    if (!referenceRange) {
        findings.push_back("Range is " + formatFixed(result.rangeNow, 1) +
                           " L*. There is no record of what it was when this curve was made, so nothing can be said "
                           "about whether the process has lost maximum black. Charts solved from now on will record "
                           "it.");
    } else {
        const double lost = *referenceRange - result.rangeNow;
        // The absolute value makes a gain count as much as a loss. With 80 as the reference and
        // 84.5 now, lost is -4.5, and its size of 4.5 is past a warn limit of 3.0.
        range = verdict(std::abs(lost), tolerance.rangeWarnLightness, tolerance.rangeFailLightness);
        verdicts.push_back(range);
        const std::string against = "The process reaches " + formatFixed(result.rangeNow, 1) + " L* now against " +
                                    formatFixed(*referenceRange, 1) + " when the curve was made \u2014 ";
        // The wording turns on the warn limit alone, so a range past the fail limit gets the same
        // sentence as one that only warns. The sign of lost chooses between the loss and the gain
        // text.
        if (lost > tolerance.rangeWarnLightness) {
            findings.push_back(against + "it has lost " + formatFixed(lost, 1) +
                               " L* of range. Tired chemistry, a weaker exposure or a different film batch all look "
                               "like this, and none of them is fixed by a new curve.");
        } else if (-lost > tolerance.rangeWarnLightness) {
            findings.push_back(against + formatFixed(-lost, 1) +
                               " L* MORE range than before. Fresh chemistry or a longer exposure will do this. It is "
                               "good news for the print and still a changed process, so the curve no longer matches "
                               "it.");
        } else {
            findings.push_back("Range is " + formatFixed(result.rangeNow, 1) + " L*, against " +
                               formatFixed(*referenceRange, 1) + " when the curve was made.");
        }
    }

    // The list always holds the tone verdict, so it is never empty.
    result.outcome = *std::max_element(verdicts.begin(), verdicts.end());

    // True for a gain as well as a loss, and for a warn as well as a fail.
    const bool rangeMoved = range != VerificationOutcome::pass;
    switch (result.outcome) {
        case VerificationOutcome::pass:
            findings.push_back(
                "The condition is holding. Verify again after any Lightroom, driver or system update, "
                "on a new box of film, and on a chemistry or paper change.");
            break;
        case VerificationOutcome::warn:
            findings.push_back(rangeMoved ? "Nothing has to be done today, but this is the process moving rather than "
                                            "the curve. If the next verification shows more of the same, look at the "
                                            "chemistry and the exposure before touching the curve."
                                          : "Nothing has to be done today. If the next verification says the same "
                                            "thing, or says something worse, run the loop again.");
            break;
        case VerificationOutcome::fail:
            findings.push_back(
                rangeMoved ? "Deal with the process before the curve: check the chemistry, the exposure and the film "
                             "batch, and get the range back to where it was. Re-running the loop now would fit a curve "
                             "to a weakened process and lock the loss in. Once the range is back, verify again \u2014 "
                             "the existing curve may well still be right."
                           : "Print a full chart under this condition and run the loop again.");
            break;
        // No closing advice is needed: this outcome arises only from the noise check, which has
        // already added its request to measure again.
        case VerificationOutcome::inconclusive:
            break;
    }

    // Comes after the advice so that the note closes the list; it depends on the constant alone,
    // not on the outcome.
    if (!ProcessTolerance::areFieldValidated) {
        findings.push_back(
            "Note: these limits are starting points chosen by reasoning about the process, not yet "
            "confirmed by field data. Treat a borderline result as a prompt to look, not as a verdict.");
    }

    // A tie goes to the range: when both warn, the flag is set. A range that warns beside a tone
    // that fails leaves it clear.
    result.rangeIsTheProblem = rangeMoved && severity(range) >= severity(tone);
    return result;
}

}  // namespace VerificationScorer

}  // namespace ledger
