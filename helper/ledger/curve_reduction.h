// Reduction of a dense correction to the few control points a develop preset can carry, chosen so that the
// curve the editing application draws through them stays within a tolerance, in 8-bit steps. The result
// says how close it came, how close any point curve on the grid could come, and how far the correction
// leaves what a tone curve can express, and words advice for the photographer when the fit falls short.
#pragma once

#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/point_curve.h"
#include "helper/ledger/point_curve_interpolation.h"
#include "helper/ledger/sampled_correction_curve.h"

#include <optional>
#include <string>
#include <string_view>

namespace ledger {

// Where a fit error is measured.
enum class ErrorBasis {
    eightBitLevels,  // the correction at the 256 inputs an 8-bit image can hold
    allInputs,       // the correction at errorSampleCount even inputs
};

std::string_view rawValue(ErrorBasis basis);
std::optional<ErrorBasis> errorBasisFromRawValue(std::string_view rawValue);

struct ReducedCurve {
    PointCurve pointCurve;
    // Every error is the largest (or root mean square) |rendered - correction clamped to 0...1| x 255.
    double largestErrorInEightBitSteps = 0;
    ErrorBasis errorBasis = ErrorBasis::allInputs;
    double largestErrorAtEightBitLevels = 0;
    // The error on the basis of a curve with a point at every input level: the best the grid allows.
    // +infinity when that curve cannot be built.
    double denseFitErrorInEightBitSteps = 0;
    double worstErrorAtInput = 0;  // normalised 0...1
    double rootMeanSquareErrorInEightBitSteps = 0;
    double requestedToleranceInEightBitSteps = 0;
    PointCurveInterpolation interpolation = PointCurveInterpolation::lightroom();
    int pointCap = 0;  // reduce: the options' cap; evenlySpaced: the point count used
    // How far the correction itself leaves 0...1; 0 when it never does.
    double largestClipInEightBitSteps = 0;

    bool meetsTolerance() const;
    // The reduced curve is about as good as any point curve on its grid can be (within 5 % plus 0.05 step).
    bool isAtFormatLimit() const;
    // Advice for the photographer when the fit falls short, the correction clips or the curve runs backwards.
    std::optional<std::string> warning() const;
};

namespace CurveReduction {

struct Options {
    int pointCap;
    double toleranceInEightBitSteps;
    PointCurveGrid grid;
    PointCurveInterpolation interpolation;
    int errorSampleCount;  // must not be negative
    ErrorBasis errorBasis;

    // Clamps: pointCap to at least 2, a negative or NaN tolerance to 0, errorSampleCount to at least 16.
    // The fields may be changed afterwards without these clamps.
    explicit Options(int pointCap = AdobeCameraRaw::maxControlPoints, double toleranceInEightBitSteps = 1.0,
                     PointCurveGrid grid = PointCurveGrid::adobeToneCurvePV2012(),
                     PointCurveInterpolation interpolation = PointCurveInterpolation::lightroom(),
                     int errorSampleCount = 1024, ErrorBasis errorBasis = ErrorBasis::allInputs);
};

// Greedy insertion: starting from the two ends of the grid, add a point where the fit is worst until the
// tolerance is met, the cap is reached or no level is free. Returns the best selection seen. Never throws for
// a finite correction, except std::invalid_argument for a negative errorSampleCount.
ReducedCurve reduce(const SampledCorrectionCurve& correction, const Options& options = Options());

// max(min(pointCount, inputLevels), 2) points at even spacing, with the same error figures; no tolerance test.
ReducedCurve evenlySpaced(const SampledCorrectionCurve& correction, int pointCount, const Options& options = Options());

}  // namespace CurveReduction

}  // namespace ledger
