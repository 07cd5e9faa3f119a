// Smoothing and resampling of a measured tone response: a tricube-weighted local average, linear and monotone
// cubic (PCHIP) resampling onto an even grid, box averaging to fewer points, a smoothing spline built from those,
// and one chain of all of them for a whole channel. Pure functions: each returns a new list and keeps no state.
//
// The caller's side of the contract (x and y of equal length, at least 2 output points, at least 2 points for a
// linear resample, a finite box size) is checked: a call outside it throws std::invalid_argument rather than
// reading past the end of a list.
#pragma once

#include <cstdint>
#include <vector>

namespace measurement {

namespace MeasurementSmoothing {

inline constexpr double defaultSplinePercent = 4.0;

// Tricube-weighted moving average over at most `window` neighbours, computed from the input values only. The
// window shrinks symmetrically near the ends, so the two end values and, for windows of 3, every value are kept;
// a value whose weighted sum is not finite is kept too. Window < 3 or fewer than 3 values: the input.
std::vector<double> loess(const std::vector<double>& values, std::int64_t window);

// `count` values of the piecewise-linear curve through (x, y) at evenly spaced x from x.front() to x.back().
// x ascending, same length as y, at least 2 points, count >= 2.
std::vector<double> linearResample(const std::vector<double>& x, const std::vector<double>& y, std::int64_t count);

// Plain means of whole boxes of `factor` values; a remainder at the end is dropped. Factor <= 1 or at least the
// number of values: the input.
std::vector<double> boxDesample(const std::vector<double>& values, std::int64_t factor);

// Like linearResample but along a monotone cubic (Fritsch-Carlson slopes inside, one-sided secants at the ends),
// so a monotone input stays monotone and a flat step does not overshoot. No points give zeros, one point copies,
// two points a linear resample. x and y of the same length, count >= 2.
std::vector<double> pchipResample(const std::vector<double>& x, const std::vector<double>& y, std::int64_t count);

// A smooth curve through box means (box size `percent` truncated, at least 3 or else 2), anchored at both end
// values and spanning the index range of the input, sampled at `count` points. Too few values for two boxes:
// the input. `percent` must be finite.
std::vector<double> splineSmooth(const std::vector<double>& values, double percent, std::int64_t count);

// loess of y, a linear resample onto `count` even x, and splineSmooth of that: always `count` values.
std::vector<double> smoothChannel(const std::vector<double>& x, const std::vector<double>& y, std::int64_t loessWindow,
                                  double splinePercent, std::int64_t count);
std::vector<double> smoothChannel(const std::vector<double>& x, const std::vector<double>& y, std::int64_t loessWindow,
                                  std::int64_t count);

}  // namespace MeasurementSmoothing

}  // namespace measurement
