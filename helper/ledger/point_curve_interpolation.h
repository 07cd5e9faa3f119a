// How an editing application might draw a smooth tone curve through a preset's control points: four
// candidate models, each rendering a point curve into a dense curve, and the scoring that tells which model
// an application really uses from a render it produced.
#pragma once

#include "helper/ledger/point_curve.h"
#include "helper/ledger/sampled_correction_curve.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace ledger {

class PointCurveInterpolation {
public:
    // In the order of allCases(), which is also the order that breaks ties when scoring.
    enum Model { linear, catmullRom, naturalCubic, monotoneCubic };

    constexpr PointCurveInterpolation(Model model) : model_(model) {}  // implicit, like an enum case

    // Exactly "linear", "catmullRom", "naturalCubic" or "monotoneCubic" (case-sensitive); nothing otherwise.
    static std::optional<PointCurveInterpolation> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const;

    static constexpr std::array<PointCurveInterpolation, 4> allCases() {
        return {linear, catmullRom, naturalCubic, monotoneCubic};
    }
    // The model taken to be Lightroom's, established by experiment.
    static constexpr PointCurveInterpolation lightroom() { return naturalCubic; }
    static constexpr bool lightroomModelIsMeasured = true;

    constexpr Model model() const { return model_; }
    constexpr operator Model() const { return model_; }  // lets a model be switched on

    // The model's function through points with strictly increasing x: constant beyond the first and last
    // point, the model in between. One point gives a constant, none gives 0.
    std::function<double(double)> makeEvaluator(const std::vector<NormalizedPoint>& points) const;

    // max(sampleCount, 2) samples at even inputs, each clamped into 0...1.
    SampledCorrectionCurve render(const PointCurve& curve, int sampleCount = 256) const;

    friend constexpr bool operator==(PointCurveInterpolation a, PointCurveInterpolation b) {
        return a.model_ == b.model_;
    }
    friend constexpr bool operator==(PointCurveInterpolation a, Model b) { return a.model_ == b; }

private:
    Model model_;
};

}  // namespace ledger

template <>
struct std::hash<ledger::PointCurveInterpolation> {
    std::size_t operator()(ledger::PointCurveInterpolation model) const noexcept {
        return std::hash<int>()(static_cast<int>(model.model()));
    }
};

namespace ledger {

// Which model explains an observed render of a point curve best.
struct InterpolationIdentification {
    struct Score {
        PointCurveInterpolation model;
        double largestErrorInEightBitSteps = 0;
        double rootMeanSquareErrorInEightBitSteps = 0;

        // Scores order by the largest error alone; equality compares every field.
        friend bool operator<(const Score& a, const Score& b) {
            return a.largestErrorInEightBitSteps < b.largestErrorInEightBitSteps;
        }
        friend bool operator==(const Score&, const Score&) = default;
    };

    struct Best {
        Score winner;
        // How much worse the runner-up is, in 8-bit steps; +infinity when there is no runner-up.
        double margin = 0;
    };

    // Every model rendered at the observed render's sample count and compared index by index, best first.
    // Equal largest errors keep the models' own order; the root mean square error does not break ties.
    static std::vector<Score> score(const PointCurve& pointCurve, const SampledCorrectionCurve& observedRender);
    static std::optional<Best> best(const PointCurve& pointCurve, const SampledCorrectionCurve& observedRender);
};

}  // namespace ledger
