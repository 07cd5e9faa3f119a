// `pellor-lr identify <probe-name> <rendered.txt> [--baseline baseline.txt]`: scores every interpolation
// model against what Lightroom rendered of a probe preset, says which model it draws, and for a probe with
// more points than Adobe writes, whether Lightroom honoured them all or dropped those past the limit.
#pragma once

#include "helper/ledger/point_curve_interpolation.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One number per line: a bare value, or a tab-separated row whose last column is the value. Lines break at
// every newline character; blank lines and lines whose value does not read are skipped. Non-finite values
// are kept (they are refused when the values become a curve).
std::vector<double> parseRenderedValues(std::string_view text);
// The baseline's lines are read whole: a tab-separated row is skipped.
std::vector<double> parseBaselineValues(std::string_view text);

// How a list of values is read: 16-bit above 1000, 8-bit above 1.5, normalised otherwise.
struct ValueScale {
    double divisor = 1;
    std::string_view label;
};
ValueScale valueScale(const std::vector<double>& values);

// The indices of an even `keep`-point subset of `pointCount` points, first and last always kept; every index
// when keep is not smaller than the count.
std::vector<std::size_t> evenSubsetIndices(std::size_t pointCount, std::size_t keep);

// "  <model, padded to 14>  worst <%7.3f>   rms <%7.3f>"
std::string scoreLine(const ledger::InterpolationIdentification::Score& score);

// The verdict on the models, line by line: inconclusive below a margin of 0.25 steps, no fit when the
// winner is off by more than 2 steps, the winner otherwise.
std::vector<std::string> modelVerdict(const ledger::InterpolationIdentification::Best& best);

// The conclusion of the point-limit test, line by line. `subsetError` is +infinity when there is no subset.
std::vector<std::string> pointLimitConclusion(double fullError, double subsetError, std::size_t keep,
                                              std::string_view probeName);

}  // namespace cli
