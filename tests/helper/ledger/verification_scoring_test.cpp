/*
 * Checks how a measured wedge is judged against the tolerance of its process. Helpers build a
 * wedge with a known midtone error, range and replicate noise, and the scorer turns these into a
 * tone error, a detection limit and a range change. Each is held against warn and fail limits and
 * combined into one outcome with a headline and an ordered list of findings. The tests fix the
 * rules for combining them, above all when noise makes a sheet inconclusive and when a change of
 * range is blamed instead of the curve. The report wording is compared as exact text.
 */
#include "helper/ledger/verification_scoring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace charts;
using namespace ledger;

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A response with the tone error `shift` (fraction of the range) in the midtones: x + shift sin(pi x).
std::function<double(double)> shifted(double shift, double paper = 95.0, double range = 80.0) {
    // The sine vanishes at both ends, so the shift leaves paper and full ink alone and moves only
    // the tones between. It peaks at x = 0.5, where a shift of 0.03 over 80 L* is 2.4 L*. The
    // parameters are captured by value because the returned function outlives this call.
    return [=](double x) { return paper - range * (x + shift * std::sin(std::numbers::pi * x)); };
}

// A measured wedge of 13 evenly spread steps. With `copies` above 1, each step is read that many times at
// lightness -/+ `offset` in turn, so the median stays on the model and the copies disagree by a known amount.
MeasuredChart wedge(const std::function<double(double)>& lightness, int copies = 4, double offset = 0.0,
                    int steps = 13) {
    MeasuredChart measured{StepWedgeChart("wedge", steps, copies), MeasuredChart::Join::perPatch, {}};
    // A single reading per step is marked as a per-step file, which carries no information about
    // noise. The offset is ignored in that case.
    if (copies == 1) measured.join = MeasuredChart::Join::perStep;
    for (int i = 0; i < steps; ++i) {
        const double x = static_cast<double>(i) / (steps - 1);
        std::vector<double> readings;
        // The median stays on the model only for an even number of copies: four sorted readings
        // are two at -offset and two at +offset, and the middle pair averages out. Three copies
        // would have two at -offset and pull the median there.
        for (int copy = 0; copy < copies; ++copy)
            readings.push_back(lightness(x) + (copies == 1 ? 0.0 : (copy % 2 == 0 ? -offset : offset)));
        // The readings alternate low and high, so they must be put in order before median() is
        // called.
        std::sort(readings.begin(), readings.end());
        measured.steps.push_back({i, x, MeasuredChart::median(readings), readings});
    }
    return measured;
}

// The offset that gives four copies per step a pooled standard deviation of `deviation`: each step's four
// squared offsets over its three degrees of freedom.
double offsetForDeviation(double deviation) {
    // Four copies at distance d give a sum of squares of 4 d^2, and over three degrees of freedom
    // the variance is 4/3 d^2. Solving for d gives this division, so a deviation of 0.8 needs an
    // offset of about 0.69.
    return deviation / std::sqrt(4.0 / 3.0);
}

VerificationScore scored(const MeasuredChart& chart, std::optional<double> reference = std::nullopt,
                         const ProcessTolerance& tolerance = ProcessTolerance::platinumPalladium) {
    // The aim is fixed to linear lightness, so for shifted() wedges the tone error is the shift
    // times the range.
    return VerificationScorer::score(chart, Aim::linearLightness, reference, tolerance);
}

const std::string unconfirmedNote =
    "Note: these limits are starting points chosen by reasoning about the process, not yet confirmed by field "
    "data. Treat a borderline result as a prompt to look, not as a verdict.";

TEST(ProcessTolerance, ChosenByTheFirstWordFoundInTableOrder) {
    struct Case {
        std::optional<std::string> process;
        const ProcessTolerance* expected;
    };
    // Matching ignores case and accepts a word anywhere in the name. When a name holds words from
    // two entries, the earlier entry in the table wins, not the earlier word in the name: "carbon
    // over gum" is gum.
    const std::vector<Case> cases = {
        {"Pt/Pd", &ProcessTolerance::platinumPalladium},
        {"PT/PD 50:50", &ProcessTolerance::platinumPalladium},
        {"pT pD", &ProcessTolerance::platinumPalladium},
        {"Ziatype", &ProcessTolerance::platinumPalladium},
        {"Van Dyke brown", &ProcessTolerance::silver},
        {"VANDYKE", &ProcessTolerance::silver},
        {"salted paper", &ProcessTolerance::silver},
        {"Kallitype", &ProcessTolerance::silver},
        {"gum carbon", &ProcessTolerance::gum},  // both words: the earlier entry
        {"carbon over gum", &ProcessTolerance::gum},
        {"Carbro", &ProcessTolerance::carbon},
        {"New cyanotype", &ProcessTolerance::cyanotype},
        {"cyanotype on salted paper", &ProcessTolerance::cyanotype},
        {"palladium toned cyano", &ProcessTolerance::platinumPalladium},
        {"dichromated colloid", &ProcessTolerance::gum},  // a word inside a longer word
        {"Platinum", &ProcessTolerance::platinumPalladium},
        {"bromoil", &ProcessTolerance::unknown},
        {"", &ProcessTolerance::unknown},
        {std::nullopt, &ProcessTolerance::unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcessTolerance::forProcess(c.process), *c.expected) << c.process.value_or("<none>");
    }
    EXPECT_EQ(ProcessTolerance::forProcess(std::string("")).name, "Unrecognized process");
    EXPECT_FALSE(ProcessTolerance::areFieldValidated);
    // The order is part of the behaviour, since the first matching entry decides. Moving carbon
    // ahead of gum would change the result for names that hold both words.
    EXPECT_THAT(ProcessTolerance::table,
                ElementsAre(ProcessTolerance::platinumPalladium, ProcessTolerance::cyanotype, ProcessTolerance::silver,
                            ProcessTolerance::gum, ProcessTolerance::carbon));
}

TEST(ProcessTolerance, SummaryStatesTheFourLimits) {
    EXPECT_EQ(ProcessTolerance::platinumPalladium.summary(),
              "Platinum / palladium: warn past 1.5 L* of tone error, fail past 3.0; warn on losing 3.0 L* of range, "
              "fail past 6.0. (a starting point chosen by reasoning about the process, not yet confirmed by field "
              "data)");
    EXPECT_EQ(ProcessTolerance::gum.summary(),
              "Gum bichromate: warn past 4.0 L* of tone error, fail past 8.0; warn on losing 6.0 L* of range, fail "
              "past 12.0. (a starting point chosen by reasoning about the process, not yet confirmed by field data)");
    // Equality compares every field.
    ProcessTolerance renamed = ProcessTolerance::unknown;
    EXPECT_EQ(renamed, ProcessTolerance::unknown);
    // Changing one limit is enough to make two tolerances unequal, even though the name still
    // matches.
    renamed.rangeFailLightness = 8.5;
    EXPECT_NE(renamed, ProcessTolerance::unknown);
}

TEST(VerificationOutcomeTest, RawValuesHeadlinesAndSeverityOrder) {
    EXPECT_EQ(rawValue(VerificationOutcome::inconclusive), "inconclusive");
    EXPECT_EQ(headline(VerificationOutcome::inconclusive), "CANNOT TELL");
    EXPECT_EQ(headline(VerificationOutcome::pass), "PASS");
    EXPECT_EQ(headline(VerificationOutcome::warn), "WARN");
    EXPECT_EQ(headline(VerificationOutcome::fail), "FAIL");
    EXPECT_LT(VerificationOutcome::pass, VerificationOutcome::warn);
    // Inconclusive ranks above warn and below fail. A noisy sheet therefore hides a warning, which
    // it cannot support, but does not hide a failure.
    EXPECT_LT(VerificationOutcome::warn, VerificationOutcome::inconclusive);
    EXPECT_LT(VerificationOutcome::inconclusive, VerificationOutcome::fail);
    EXPECT_EQ(severity(VerificationOutcome::fail), 3);
    EXPECT_EQ(severity(VerificationOutcome::inconclusive), 2);
    // Each raw value must survive the trip to an outcome and back.
    for (const std::string text : {"pass", "warn", "fail", "inconclusive"}) {
        ASSERT_TRUE(verificationOutcomeFromRawValue(text)) << text;
        EXPECT_EQ(rawValue(*verificationOutcomeFromRawValue(text)), text);
    }
    // Parsing is exact: other letter case, the headline wording, a leading space and empty text
    // are all refused.
    for (const std::string text : {"PASS", "Pass", "cannot tell", " pass", ""}) {
        EXPECT_FALSE(verificationOutcomeFromRawValue(text)) << text;
    }
}

TEST(VerificationScorerTest, OnAimWithoutRecordedRangePasses) {
    const VerificationScore score = scored(wedge(shifted(0.0), 4, offsetForDeviation(0.5)));
    EXPECT_EQ(score.outcome, VerificationOutcome::pass);
    EXPECT_NEAR(score.toneErrorLightness, 0.0, 1e-9);
    EXPECT_NEAR(score.rangeNow, 80.0, 1e-9);
    ASSERT_TRUE(score.detectionLimit);
    // The detection limit is twice the pooled replicate deviation, so 0.5 gives 1.0. That is under
    // the 1.5 L* warn limit, and the sheet can be judged.
    EXPECT_NEAR(*score.detectionLimit, 1.0, 1e-9);
    // Without a recorded range there is nothing to compare with, so rangeLost() is empty rather
    // than 0, and the missing record does not stop the sheet from passing.
    EXPECT_FALSE(score.rangeWhenSolved);
    EXPECT_FALSE(score.rangeLost());
    EXPECT_FALSE(score.rangeIsTheProblem);
    // The order is fixed: what the sheet could detect, then tone, then range, then the action, and
    // the note about the limits last. Other tests index into this list.
    EXPECT_THAT(score.findings,
                ElementsAre("This sheet could see a change of 1.0 L* or larger.",
                            "Tone is off aim by 0.00 L* at worst (0.0% of the range). The limit for Platinum / "
                            "palladium is 1.5 to warn, 3.0 to fail.",
                            "Range is 80.0 L*. There is no record of what it was when this curve was made, so nothing "
                            "can be said about whether the process has lost maximum black. Charts solved from now on "
                            "will record it.",
                            "The condition is holding. Verify again after any Lightroom, driver or system update, on a "
                            "new box of film, and on a chemistry or paper change.",
                            unconfirmedNote));
    // The headline and its clause form the first line, and the findings follow on lines of their
    // own.
    EXPECT_THAT(score.report(), StartsWith("PASS \u2014 nothing has moved enough to matter.\nThis sheet could see"));
}

// One row of the verdict table: the first fields describe the sheet to build, the rest what the
// score must say about it.
struct OutcomeCase {
    std::string title;
    double shift;                     // tone error as a fraction of the range
    double rangeNow;                  // L*
    std::optional<double> reference;  // the range recorded with the curve
    double replicateDeviation;        // L*
    VerificationOutcome outcome;
    bool rangeIsTheProblem;
    std::string clause;                 // the report's first line after the headline
    std::optional<std::string> action;  // none for an inconclusive sheet
};

TEST(VerificationScorerTest, VerdictsCombineIntoOutcomeClauseAndAction) {
    // Used when only the tone is past its warn limit, so the curve remains the suspect.
    const std::string quietAction =
        "Nothing has to be done today. If the next verification says the same thing, or says something worse, run "
        "the loop again.";
    // Used when the range is past its warn limit but not its fail limit, even if the tone is at
    // warn too.
    const std::string processAction =
        "Nothing has to be done today, but this is the process moving rather than the curve. If the next "
        "verification shows more of the same, look at the chemistry and the exposure before touching the curve.";
    const std::string loopAgain = "Print a full chart under this condition and run the loop again.";
    // Used when the range has failed, and also when the tone fails while the range is only at
    // warn. In that second case the clause still speaks of drift, but the advice is to see to the
    // process before the curve.
    const std::string processFirst =
        "Deal with the process before the curve: check the chemistry, the exposure and the film batch, and get the "
        "range back to where it was. Re-running the loop now would fit a curve to a weakened process and lock the "
        "loss in. Once the range is back, verify again \u2014 the existing curve may well still be right.";
    // Platinum limits apply: tone 1.5 and 3.0, range 3.0 and 6.0. A shift of 0.03 over 80 L* is
    // 2.4 and warns, 0.06 is 4.8 and fails. A range change of 4 or 4.5 warns and 10 fails. A
    // deviation of 0.3 gives a detection limit of 0.6, while 0.8 gives 1.6, above the tone warn
    // limit, and turns anything short of a failure into inconclusive.
    const std::vector<OutcomeCase> cases = {
        {"tone warn", 0.03, 80, 80.5, 0.3, VerificationOutcome::warn, false,
         "something has moved. Worth a look before the next important print.", quietAction},
        {"tone fail", 0.06, 80, 80, 0.3, VerificationOutcome::fail, false,
         "this condition has drifted. Run the loop again before printing.", loopAgain},
        {"range grew a little", 0.0, 84.5, 80, 0.3, VerificationOutcome::warn, true,
         "the process has moved a little. Worth a look at the chemistry, not the curve.", processAction},
        {"range lost a little, tone warn too", 0.03, 76, 80, 0.3, VerificationOutcome::warn, true,
         "the process has moved a little. Worth a look at the chemistry, not the curve.", processAction},
        {"range lost a lot", 0.0, 70, 80, 0.3, VerificationOutcome::fail, true,
         "the process itself has changed. A new curve is not the fix.", processFirst},
        {"range lost a lot, tone fails too", 0.06, 70, 80, 0.3, VerificationOutcome::fail, true,
         "the process itself has changed. A new curve is not the fix.", processFirst},
        {"range lost a little, tone fails", 0.06, 76, 80, 0.3, VerificationOutcome::fail, false,
         "this condition has drifted. Run the loop again before printing.", processFirst},
        {"noisy", 0.0, 80, 80, 0.8, VerificationOutcome::inconclusive, false, "this sheet cannot answer the question.",
         std::nullopt},
        {"noisy with a small range change", 0.03, 76, 80, 0.8, VerificationOutcome::inconclusive, true,
         "this sheet cannot answer the question.", std::nullopt},
        {"noisy and failing tone", 0.06, 80, 80, 0.8, VerificationOutcome::fail, false,
         "this condition has drifted. Run the loop again before printing.", loopAgain},
        {"noisy and losing range", 0.0, 70, 80, 0.8, VerificationOutcome::fail, true,
         "the process itself has changed. A new curve is not the fix.", processFirst},
    };
    for (const OutcomeCase& c : cases) {
        // Paper stays at 95 and only the dark end moves with rangeNow, so a change of range here
        // stands for a change in maximum black.
        const VerificationScore score =
            scored(wedge(shifted(c.shift, 95.0, c.rangeNow), 4, offsetForDeviation(c.replicateDeviation)), c.reference);
        EXPECT_EQ(score.outcome, c.outcome) << c.title << "\n" << score.report();
        // This flag is separate from the outcome: it can be set on an inconclusive sheet, and it
        // stays false when the tone fails while the range only warns.
        EXPECT_EQ(score.rangeIsTheProblem, c.rangeIsTheProblem) << c.title;
        EXPECT_THAT(score.report(), StartsWith(std::string(headline(c.outcome)) + " \u2014 " + c.clause + "\n"))
            << c.title;
        // The code below reads the entry before the last, so a short list has to stop the test
        // here.
        ASSERT_GE(score.findings.size(), 4u) << c.title;
        EXPECT_EQ(score.findings.back(), unconfirmedNote) << c.title;
        const std::string& beforeNote = score.findings[score.findings.size() - 2];
        if (c.action) {
            EXPECT_EQ(beforeNote, *c.action) << c.title;
        } else {
            // No action: the range finding comes straight before the note.
            EXPECT_THAT(beforeNote, testing::AnyOf(StartsWith("Range is "), StartsWith("The process reaches ")))
                << c.title;
        }
        // Every row records a reference range, so a loss must be present before it is read below.
        ASSERT_TRUE(score.rangeLost()) << c.title;
        // Loss is the recorded range minus the present one, so growth comes out negative: 80 -
        // 84.5 = -4.5.
        EXPECT_NEAR(*score.rangeLost(), *c.reference - c.rangeNow, 1e-9) << c.title;
        EXPECT_THAT(score.report(), EndsWith("\n" + unconfirmedNote)) << c.title;
    }
}

TEST(VerificationScorerTest, NoisySheetSaysWhatItCouldNotSee) {
    // A pooled replicate deviation of 0.8 L*: a detection limit of 1.6, above platinum's 1.5 warn limit.
    const VerificationScore score = scored(wedge(shifted(0.0), 4, offsetForDeviation(0.8)), 80.0);
    EXPECT_EQ(score.outcome, VerificationOutcome::inconclusive);
    ASSERT_TRUE(score.detectionLimit);
    EXPECT_NEAR(*score.detectionLimit, 1.6, 1e-9);
    // Noise takes two findings here instead of one, which moves tone to index 2 and range to index
    // 3. No action follows, so the note completes the five.
    ASSERT_EQ(score.findings.size(), 5u);
    EXPECT_EQ(score.findings[0],
              "The copies of each value on this sheet disagree by enough that it could not have detected a 1.5 L* "
              "drift \u2014 its own noise is 1.6 L*. A real problem of exactly the size worth catching would be "
              "invisible here.");
    EXPECT_EQ(score.findings[1],
              "Measure it again, more carefully, before believing any result from it. A dusty sheet, a tilted scan or "
              "a marked patch will do this.");
    EXPECT_EQ(score.findings[3], "Range is 80.0 L*, against 80.0 when the curve was made.");
    // Under a wider tolerance the same sheet is good enough.
    EXPECT_EQ(scored(wedge(shifted(0.0), 4, offsetForDeviation(0.8)), 80.0, ProcessTolerance::gum).outcome,
              VerificationOutcome::pass);
}

TEST(VerificationScorerTest, RangeFindingsNameLossAndGain) {
    const VerificationScore lost = scored(wedge(shifted(0.0, 95.0, 72.0), 4, offsetForDeviation(0.3)), 80.0);
    // With a quiet sheet the detection and tone findings come first, which puts the range at index
    // 2.
    EXPECT_EQ(lost.findings[2],
              "The process reaches 72.0 L* now against 80.0 when the curve was made \u2014 it has lost 8.0 L* of "
              "range. Tired chemistry, a weaker exposure or a different film batch all look like this, and none of "
              "them is fixed by a new curve.");
    // The gain of 4.5 L* lies between the warn limit of 3.0 and the fail limit of 6.0. The text
    // gives it as a positive amount, while rangeLost() reports it as negative.
    const VerificationScore grew = scored(wedge(shifted(0.0, 95.0, 84.5), 4, offsetForDeviation(0.3)), 80.0);
    EXPECT_EQ(grew.findings[2],
              "The process reaches 84.5 L* now against 80.0 when the curve was made \u2014 4.5 L* MORE range than "
              "before. Fresh chemistry or a longer exposure will do this. It is good news for the print and still a "
              "changed process, so the curve no longer matches it.");
    EXPECT_NEAR(*grew.rangeLost(), -4.5, 1e-9);
    // Grown past the fail limit fails as the process, as lost range does.
    const VerificationScore grewALot = scored(wedge(shifted(0.0, 95.0, 87.0), 4, offsetForDeviation(0.3)), 80.0);
    EXPECT_EQ(grewALot.outcome, VerificationOutcome::fail);
    EXPECT_TRUE(grewALot.rangeIsTheProblem);
}

TEST(VerificationScorerTest, PerStepFileHasNoDetectionLimitAndIsNeverInconclusive) {
    // One reading per value, however uneven, cannot be judged for noise.
    const auto uneven = [](double x) { return 95.0 - 80.0 * x + (std::fmod(x * 12, 2.0) < 1 ? 0.9 : -0.9); };
    const VerificationScore score = scored(wedge(uneven, 1), 80.0);
    EXPECT_FALSE(score.detectionLimit);
    // Inconclusive depends on a detection limit, and a file without replicates has none, so the
    // outcome comes from tone and range alone.
    EXPECT_NE(score.outcome, VerificationOutcome::inconclusive);
    EXPECT_EQ(score.findings.front(),
              "This file carries one reading per tonal value, so there is no way to know what it could and could not "
              "detect. Measuring each patch separately would tell you.");
}

// Limits are crossed only by a value past them. Searches the midtone shift whose tone error comes out at
// exactly 3.0 L* (platinum's fail limit) in doubles, then checks it and the next larger shift.
TEST(VerificationScorerTest, ToneErrorExactlyAtTheFailLimitIsWarn) {
    // Uses single readings, so no replicate noise enters and the tone error depends only on shift
    // and range.
    const auto toneAt = [](double shift, double range) {
        return scored(wedge(shifted(shift, 95.0, range), 1)).toneErrorLightness;
    };
    std::optional<double> exactShift;
    double exactRange = 0;
    // Rounding may step over 3.0 for a given range, so ranges from 64 up to but not including 80
    // are tried in quarter steps until one lands on it exactly.
    for (double range = 64.0; range < 80.0 && !exactShift; range += 0.25) {
        double below = 0.0;  // tone error <= 3.0
        double above = 0.1;  // tone error > 3.0
        // The bisection needs its upper end past the limit. At the smallest range, 0.1 * 64 is
        // already about 6.4 L*.
        ASSERT_GT(toneAt(above, range), 3.0);
        // Halves the interval until below and above are adjacent doubles. Throughout, the tone
        // error is at most 3.0 at below and greater than 3.0 at above.
        while (std::nextafter(below, above) < above) {
            const double middle = below + (above - below) / 2;
            // Ends the search if rounding puts the midpoint on one of the ends, where the interval
            // could no longer shrink.
            if (middle <= below || middle >= above) break;
            (toneAt(middle, range) > 3.0 ? above : below) = middle;
        }
        // below is now the largest shift found that does not pass the limit, so it is the one
        // candidate worth testing for equality.
        if (toneAt(below, range) == 3.0) {
            exactShift = below;
            exactRange = range;
        }
    }
    ASSERT_TRUE(exactShift) << "no shift gave a tone error of exactly 3.0";
    const VerificationScore atLimit = scored(wedge(shifted(*exactShift, 95.0, exactRange), 1));
    EXPECT_EQ(atLimit.toneErrorLightness, 3.0);
    // Exactly 3.0 is still a warning, because a limit is crossed only by a larger value.
    EXPECT_EQ(atLimit.outcome, VerificationOutcome::warn);
    // The next double after the exact shift is the smallest possible step past it, and it already
    // turns the warning into a failure.
    const VerificationScore past = scored(wedge(shifted(std::nextafter(*exactShift, 1.0), 95.0, exactRange), 1));
    EXPECT_GT(past.toneErrorLightness, 3.0);
    EXPECT_EQ(past.outcome, VerificationOutcome::fail);
}

TEST(VerificationScorerTest, SolverRefusalsPassThroughUnchanged) {
    try {
        (void)scored(wedge([](double) { return 92.0; }, 4, offsetForDeviation(0.3)));
        // Reached only if scoring returns normally. The solver has to refuse first, since a sheet
        // without range has no tone scale to score.
        FAIL() << "a blank sheet was scored";
    } catch (const ResponseSolver::SolveError& error) {
        // The error arrives with the solver's own type, kind and text, so a caller of the scorer
        // has to be ready for SolveError.
        EXPECT_EQ(error.kind(), ResponseSolver::SolveError::Kind::noRange);
        EXPECT_THAT(std::string(error.what()), StartsWith("the sheet covers only 0.00 L* from paper to full ink"));
    }
}

}  // namespace
