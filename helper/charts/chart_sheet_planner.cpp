/*
 * Turns page, instrument and patch sizes into a grid of patches, and a patch count into a number
 * of sheets. plan first refuses patches the instrument does not accept, then raises the margins to
 * the instrument's minimums and checks that one patch fits each way before it counts columns and
 * rows. Those counts give the patches per sheet, then the sheets, then the ink area. Failures
 * leave as PlanError, while a finished Plan carries its own page and instrument, so summary needs
 * no further input.
 */
#include "helper/charts/chart_sheet_planner.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace charts {

namespace {

// Lengths in error texts: the shortest text that reads back as the same double, always with a fraction.
std::string length(double value) {
    return platform::formatShortest(value);
}

// For the summary only. One decimal would hide a near miss in an error text, where 7.96 would
// print as 8.0.
std::string fixed(double value) {
    return platform::formatFixed(value, 1);
}

// The integral part of a count of patches, at least 1. Nonsense separators (negative, NaN) can make the
// quotient infinite or NaN; the count is then held to a size no sheet can reach rather than overflowing.
std::int64_t countOf(double quotient) {
    constexpr double cap = 9007199254740992.0;  // 2^53
    // Written as a negated comparison so that NaN also lands here.
    if (!(quotient >= 1)) return 1;
    if (quotient >= cap) return static_cast<std::int64_t>(cap);
    return static_cast<std::int64_t>(quotient);
}

}  // namespace

// The base class is initialized before the members, so it copies the text before description_
// takes it by move; what() and description() agree.
ChartSheetPlanner::PlanError::PlanError(Kind kind, std::string description)
    : std::runtime_error(description), kind_(kind), description_(std::move(description)) {}

ChartSheetPlanner::PlanError ChartSheetPlanner::PlanError::patchTooSmall(const InstrumentGeometry& instrument,
                                                                         double wantW, double wantH) {
    // Equality counts as within the minimum. A NaN side fails the comparison and gets the minimum
    // text.
    const bool withinMinimum = instrument.minPatchWidthMM <= wantW && instrument.minPatchHeightMM <= wantH;
    const std::string head = length(wantW) + "x" + length(wantH) + "mm patches are ";
    std::string text;
    if (withinMinimum) {
        text = head + "above the " + instrument.name + "'s " + length(instrument.maxPatchWidthMM) + "x" +
               length(instrument.maxPatchHeightMM) + "mm maximum";
    } else {
        text = head + "below the " + instrument.name + "'s " + length(instrument.minPatchWidthMM) + "x" +
               length(instrument.minPatchHeightMM) +
               "mm minimum — it would read across patch boundaries and return blended colours";
    }
    PlanError error(Kind::patchTooSmall, std::move(text));
    error.instrument_ = instrument.name;
    error.wantW_ = wantW;
    error.wantH_ = wantH;
    // The minimums are recorded even when the text names the maximum.
    error.minW_ = instrument.minPatchWidthMM;
    error.minH_ = instrument.minPatchHeightMM;
    return error;
}

ChartSheetPlanner::PlanError ChartSheetPlanner::PlanError::noRoom(const std::string& message) {
    PlanError error(Kind::noRoom, "nothing fits: " + message);
    error.message_ = message;
    return error;
}

ChartSheetPlanner::Plan ChartSheetPlanner::plan(std::int64_t patchCount, const InstrumentGeometry& instrument,
                                                const PageSize& page, double patchWidthMM, double patchHeightMM,
                                                double separatorMM, const Margins& margins, double rowSeparatorMM) {
    const double pw = patchWidthMM;
    const double ph = patchHeightMM;
    const double s = separatorMM;
    const double r = rowSeparatorMM;
    if (!instrument.accepts(pw, ph)) throw PlanError::patchTooSmall(instrument, pw, ph);

    const double side = std::max(margins.sideMM, instrument.minStripEndMarginMM);
    const double top = std::max(margins.topMM, instrument.minLeadInMM);
    const double pageWidthLeft = page.widthMM - 2 * side;
    // Both side margins come off the instrument's strip length as well as off the paper, so the
    // margins count towards the length the guide allows.
    const double stripLengthLeft = instrument.maxStripLengthMM - 2 * side;
    const double usableWidth = std::min(pageWidthLeft, stripLengthLeft);
    // The negated test also refuses a NaN width, which a plain less-than would let through.
    if (!(usableWidth >= pw)) {
        throw PlanError::noRoom("a strip has only " + length(usableWidth) + "mm of usable width");
    }
    // Each patch brings two separators, and the strip has one more pair for its ends, so n columns
    // take n * (pw + 2s) + 2s. With 190.5mm usable, 8mm patches and 0.254mm separators, 189.992 /
    // 8.508 = 22.33 gives 22 columns.
    const double columnPitch = pw + 2 * s;
    const std::int64_t columns = countOf((usableWidth - 2 * s) / columnPitch);

    const double bottom = std::max(margins.bottomMM, instrument.minLeadOutMM);
    const double usableHeight = page.heightMM - top - bottom;
    if (!(usableHeight >= ph)) {
        throw PlanError::noRoom("the sheet has only " + length(usableHeight) + "mm of usable height");
    }
    // Gaps lie only between strips, so n rows need n - 1 of them. Adding one gap to the height
    // makes the division come out in whole pitches: (247.65 + 0.254) / 8.254 = 30.03 gives 30
    // rows.
    const double rowPitch = ph + r;
    const std::int64_t rows = countOf((usableHeight + r) / rowPitch);

    Plan plan;
    plan.columns = columns;
    plan.rows = rows;
    // Both counts are at most 2^53, so only absurd separators reach the cap; the product then saturates.
    if (__builtin_mul_overflow(columns, rows, &plan.patchesPerSheet)) {
        // On overflow the builtin has stored the wrapped product, which must be replaced before it
        // is used as a divisor below.
        plan.patchesPerSheet = std::numeric_limits<std::int64_t>::max();
    }
    // ceil(patchCount / patchesPerSheet) in exact integer arithmetic, at least 1; a count of 0 or less
    // yields one sheet holding that count.
    plan.sheets = 1;
    if (patchCount > 0) {
        // With 660 per sheet, 1500 patches give 2 full sheets and a remainder, so 3 sheets; 1320
        // give exactly 2.
        plan.sheets = patchCount / plan.patchesPerSheet + (patchCount % plan.patchesPerSheet != 0 ? 1 : 0);
    }
    // An exact multiple leaves a full last sheet, not an empty one: 1320 - 1 * 660 = 660.
    plan.patchesOnLastSheet = patchCount - (plan.sheets - 1) * plan.patchesPerSheet;
    plan.patchWidthMM = pw;
    plan.patchHeightMM = ph;
    // Must mirror the column and row formulas above, with the margins added back; the row side
    // drops the gap after the last strip.
    plan.usedWidthMM = 2 * side + 2 * s + static_cast<double>(columns) * columnPitch;
    plan.usedHeightMM = top + bottom + static_cast<double>(rows) * rowPitch - r;
    // A tie counts as limited by the paper.
    plan.stripLimitedByInstrument = pageWidthLeft > stripLengthLeft;
    plan.sideMarginMM = side;
    plan.topMarginMM = top;
    plan.bottomMarginMM = bottom;
    plan.rowSeparatorMM = r;
    plan.page = page;
    plan.instrument = instrument;
    return plan;
}

std::string ChartSheetPlanner::Plan::summary() const {
    std::string text = page.name + " (" + fixed(page.widthMM) + " x " + fixed(page.heightMM) + "mm), " +
                       instrument.name + ", " + fixed(patchWidthMM) + " x " + fixed(patchHeightMM) + "mm patches";
    text += "\n  " + platform::formatInteger(columns) + " per strip x " + platform::formatInteger(rows) +
            " strips = " + platform::formatInteger(patchesPerSheet) + " per sheet";
    text += "\n  " + platform::formatInteger(sheets) + " sheet(s), " + platform::formatInteger(patchesOnLastSheet) +
            " on the last";
    text += "\n  ink area " + fixed(usedWidthMM) + " x " + fixed(usedHeightMM) + "mm";
    if (stripLimitedByInstrument) {
        text += "\n  strip length capped by the " + instrument.name + "'s guide, not the paper";
    }
    return text;
}

}  // namespace charts
