// Curve reduction: speed against the cost of rendering its own result, and fit quality over a seeded family
// of realistic corrections.
//
// Speed: each reduction step evaluates one selection, which costs a natural-spline render at the error
// sample count (1,024) plus one at the 256 eight-bit levels; with the first selection and the dense fit that
// makes (points added + 2) such renders. The baseline is exactly that pair of renders of the final point
// curve, timed in the same run; the counter "ratio" is reduce time / ((points added + 2) x baseline), which
// should stay at or below 1.5 (no quadratic re-work).
//
// Quality: 200 seeded corrections (inverses of gamma 0.6-2.2 responses, toe/shoulder S-curves) reduced with
// the default options; "reached" is the share that meets 1.0 step within 14 points. Set
// PELLOR_QUALITY_TABLE=1 to print every curve's figures on standard error; the misses are always printed.
#include "bench/targets.h"
#include "helper/ledger/curve_reduction.h"
#include "platform/numbers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace ledger;

namespace {

SampledCorrectionCurve inverseGammaResponse(double gamma) {
    std::vector<double> samples(256);
    for (int i = 0; i < 256; ++i) samples[static_cast<std::size_t>(i)] = std::pow(i / 255.0, 1 / gamma);
    return SampledCorrectionCurve(samples);
}

// A logistic toe and shoulder, rescaled to run from (0, 0) to (1, 1).
SampledCorrectionCurve toeShoulderCurve(double steepness, double centre) {
    const auto logistic = [&](double x) { return 1 / (1 + std::exp(-steepness * (x - centre))); };
    const double low = logistic(0), high = logistic(1);
    std::vector<double> samples(256);
    for (int i = 0; i < 256; ++i) samples[static_cast<std::size_t>(i)] = (logistic(i / 255.0) - low) / (high - low);
    return SampledCorrectionCurve(samples);
}

SampledCorrectionCurve benchCorrection(int which) {
    return which == 0 ? inverseGammaResponse(1.8) : toeShoulderCurve(8, 0.5);
}

// Insertions the greedy loop made: it stops right after the selection that met the tolerance, otherwise
// when the selection reached the cap (or the grid ran out of levels).
int pointsAdded(const ReducedCurve& reduced, const CurveReduction::Options& options) {
    const int finalSelection = reduced.meetsTolerance() ? static_cast<int>(reduced.pointCurve.count())
                                                        : std::min(options.pointCap, options.grid.inputLevels());
    return finalSelection - 2;
}

// Seconds per call of `body`, measured over at least 50 ms.
template <typename Body>
double secondsPerCall(Body body) {
    using Clock = std::chrono::steady_clock;
    long long calls = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
        body();
        ++calls;
        now = Clock::now();
    } while (now - start < std::chrono::milliseconds(50));
    return std::chrono::duration<double>(now - start).count() / static_cast<double>(calls);
}

void renderPair(const PointCurve& curve) {
    const PointCurveInterpolation model = PointCurveInterpolation::naturalCubic;
    benchmark::DoNotOptimize(model.render(curve, 1024));
    benchmark::DoNotOptimize(model.render(curve, 256));
}

void BM_CurveReduce(benchmark::State& state) {
    const SampledCorrectionCurve correction = benchCorrection(static_cast<int>(state.range(0)));
    const CurveReduction::Options options(static_cast<int>(state.range(1)));
    const ReducedCurve reduced = CurveReduction::reduce(correction, options);
    const double baseline = secondsPerCall([&] { renderPair(reduced.pointCurve); });

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(CurveReduction::reduce(correction, options));
    const double perReduce =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());

    const int added = pointsAdded(reduced, options);
    state.counters["points"] = static_cast<double>(reduced.pointCurve.count());
    state.counters["added"] = added;
    state.counters["errorSteps"] = reduced.largestErrorInEightBitSteps;
    state.counters["renders"] = perReduce / baseline;
    state.counters["ratio"] = perReduce / ((added + 2) * baseline);
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "ratio", 1.5);
    state.SetLabel(state.range(0) == 0 ? "inverse gamma 1.8" : "S-curve");
}
BENCHMARK(BM_CurveReduce)
    ->ArgNames({"curve", "cap"})
    ->Args({0, 16})
    ->Args({1, 16})
    ->Args({0, 256})
    ->Args({1, 256})
    ->Unit(benchmark::kMicrosecond);

// The baseline on its own: the render pair of each benchmark's final point curve.
void BM_CurveReduceBaselineRender(benchmark::State& state) {
    const ReducedCurve reduced = CurveReduction::reduce(benchCorrection(static_cast<int>(state.range(0))),
                                                        CurveReduction::Options(static_cast<int>(state.range(1))));
    for (auto _ : state) renderPair(reduced.pointCurve);
    state.counters["points"] = static_cast<double>(reduced.pointCurve.count());
}
BENCHMARK(BM_CurveReduceBaselineRender)
    ->ArgNames({"curve", "cap"})
    ->Args({0, 16})
    ->Args({1, 16})
    ->Args({0, 256})
    ->Args({1, 256})
    ->Unit(benchmark::kMicrosecond);

void BM_CurveReductionQuality(benchmark::State& state) {
    std::mt19937_64 random(20250605);
    std::uniform_real_distribution<double> gamma(0.6, 2.2);
    std::uniform_real_distribution<double> steepness(4, 12);
    std::uniform_real_distribution<double> centre(0.3, 0.7);
    struct Case {
        std::string name;
        SampledCorrectionCurve correction;
    };
    std::vector<Case> family;
    for (int i = 0; i < 100; ++i) {
        const double g = gamma(random);
        family.push_back({"inverse gamma " + platform::formatFixed(g, 3), inverseGammaResponse(g)});
    }
    for (int i = 0; i < 100; ++i) {
        const double k = steepness(random), c = centre(random);
        family.push_back({"S-curve steepness " + platform::formatFixed(k, 2) + " centre " + platform::formatFixed(c, 3),
                          toeShoulderCurve(k, c)});
    }

    const bool table = std::getenv("PELLOR_QUALITY_TABLE") != nullptr;
    int reached = 0;
    double worstError = 0;
    for (auto _ : state) {
        reached = 0;
        for (const Case& c : family) {
            const ReducedCurve reduced = CurveReduction::reduce(c.correction);
            const bool ok = reduced.meetsTolerance() && reduced.pointCurve.count() <= 14;
            reached += ok ? 1 : 0;
            worstError = std::max(worstError, reduced.largestErrorInEightBitSteps);
            if (table || !ok) {
                const std::string line =
                    std::string(ok ? "  " : "! ") + c.name + ": " + std::to_string(reduced.pointCurve.count()) +
                    " points, worst " + platform::formatFixed(reduced.largestErrorInEightBitSteps, 3) +
                    " steps (8-bit levels " + platform::formatFixed(reduced.largestErrorAtEightBitLevels, 3) +
                    "), dense fit " + platform::formatFixed(reduced.denseFitErrorInEightBitSteps, 3) +
                    ", at format limit " + (reduced.isAtFormatLimit() ? "yes" : "no") + "\n";
                std::fputs(line.c_str(), stderr);
            }
        }
    }
    state.counters["curves"] = static_cast<double>(family.size());
    state.counters["reached"] = static_cast<double>(reached) / static_cast<double>(family.size());
    state.counters["worstError"] = worstError;
}
BENCHMARK(BM_CurveReductionQuality)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
