// Does the correction linearize a process? Synthetic printing processes are measured through a 21-step wedge
// with seeded noise, corrected, printed again at the corrected inputs and compared with the linear target; a
// second measurement of the corrected print is then composed through the first correction.
#include "app/linearization/sampling.h"
#include "app/linearization/single_channel_linearization_model.h"
#include "linearization_model_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace documents;
using namespace linearization;
using namespace linearization_test;
using namespace measurement;

namespace {

constexpr double paperWhite = 95;
constexpr double maximumBlack = 15;
constexpr double noiseSigma = 0.3;
constexpr int wedgeSteps = 21;

struct Process {
    std::string name;
    std::function<double(double)> response;  // ink fraction 0…1 → darkening fraction 0…1

    // L* printed at an input position on the 0 to 100 scale.
    double lightness(double input) const {
        const double u = std::clamp(input / 100.0, 0.0, 1.0);
        return paperWhite - (paperWhite - maximumBlack) * response(u);
    }
};

// Normal noise from a fixed generator (Box–Muller on the raw 32-bit output, so the figures do not depend on
// the standard library's distributions).
class Noise {
public:
    explicit Noise(std::uint32_t seed) : generator_(seed) {}
    double next() {
        const double u1 = (generator_() + 0.5) / 4294967296.0;
        const double u2 = (generator_() + 0.5) / 4294967296.0;
        return noiseSigma * std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
    }

private:
    std::mt19937 generator_;
};

// A curve (evenly spaced entries over 0 to 100) read at a position, linear between entries.
double curveAt(const std::vector<double>& curve, double position) {
    const double p = std::clamp(position / 100.0, 0.0, 1.0) * static_cast<double>(curve.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(p));
    const std::size_t j = std::min(curve.size() - 1, i + 1);
    return curve[i] + (curve[j] - curve[i]) * (p - static_cast<double>(i));
}

// The wedge as printed through `printCurve` (none: uncorrected) and measured with noise.
std::vector<CIELab> measure(const Process& process, const std::vector<double>* printCurve, Noise& noise) {
    std::vector<CIELab> wedge;
    for (int k = 0; k < wedgeSteps; ++k) {
        const double step = 100.0 * k / (wedgeSteps - 1);
        const double input = printCurve ? curveAt(*printCurve, step) : step;
        wedge.emplace_back(process.lightness(input) + noise.next(), 0, 0);
    }
    return wedge;
}

// How far the print at the corrected inputs lies from the model's linear target: the largest distance (and
// its step) and the mean distance over the 256 steps.
struct Error {
    double worst = 0;
    std::size_t worstStep = 0;
    double mean = 0;
};

Error error(const Process& process, const LinearizationResults& results) {
    const auto& correction = *results.correctionCurve->correctionCurveArray;
    const auto& target = *results.linearOutputLabL;
    Error e;
    for (std::size_t i = 0; i < correction.size(); ++i) {
        const double distance = std::abs(process.lightness(correction[i]) - target[i]);
        e.mean += distance / static_cast<double>(correction.size());
        if (distance > e.worst) {
            e.worst = distance;
            e.worstStep = i;
        }
    }
    return e;
}

struct Figures {
    Error first;
    Error second;
};

class ConvergenceTest : public testing::Test {
protected:
    ModelHome home;
    FakeDelegate delegate;

    Figures run(const Process& process, std::uint32_t seed) {
        Noise noise(seed);
        SingleChannelLinearizationModel first(labFile("first.txt", measure(process, nullptr, noise)),
                                              CorrectionCurveType::negative, &delegate,
                                              MeasurementDataUsage::Correction);
        first.waitUntilIdle();
        const LinearizationResults firstResults = first.results();
        const std::vector<double> firstCorrection = *firstResults.correctionCurve->correctionCurveArray;

        // The second wedge is printed through the first correction; the new model composes through it.
        SingleChannelLinearizationModel second(labFile("second.txt", measure(process, &firstCorrection, noise)),
                                               CorrectionCurveType::negative, &delegate,
                                               MeasurementDataUsage::Correction);
        second.inputs().baseCorrectionCurve = firstCorrection;
        second.inputs().baseCorrectionName = process.name;
        second.inputs().iteration = 2;
        second.setLinearTargetNeedsUpdate(true);
        second.setupCorrectionCurve();
        second.waitUntilIdle();
        const LinearizationResults secondResults = second.results();
        EXPECT_TRUE(secondResults.residualCorrectionCurve);
        return {error(process, firstResults), error(process, secondResults)};
    }
};

}  // namespace

// Figures reached by the current algorithm (worst L* error over the 256 steps); the aim is 1.0 after one
// correction and 0.5 after the second. The bounds below are the reached figures with a small margin, so a
// change that makes the correction worse shows here.
TEST_F(ConvergenceTest, SyntheticProcessesComeCloseToTheLinearTarget) {
    struct Case {
        Process process;
        double firstBound;
        double secondBound;
    };
    const auto gamma = [](double g) { return [g](double u) { return std::pow(u, g); }; };
    const Case cases[] = {
        // Reached: 4.13 (mean 0.76), then 1.76 (mean 0.48). The steep start is sampled by few wedge steps.
        {{"gamma 0.5", gamma(0.5)}, 4.3, 1.9},
        // Reached: 1.17 (mean 0.29), then 1.06 (mean 0.40); the noise of the dark steps dominates.
        {{"gamma 1", gamma(1.0)}, 1.3, 1.2},
        // Reached: 1.68 (mean 0.75), then 1.22 (mean 0.39).
        {{"gamma 2", gamma(2.0)}, 1.8, 1.35},
        // Reached: 2.13 (mean 1.15), then 1.12 (mean 0.44).
        {{"gamma 3", gamma(3.0)}, 2.3, 1.25},
        // Reached: 0.89 (mean 0.51), then 0.83 (mean 0.32).
        {{"S-curve", [](double u) { return u * u * (3 - 2 * u); }}, 1.0, 0.95},
    };
    std::uint32_t seed = 20250304;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.process.name);
        const Figures figures = run(c.process, seed++);
        std::cout << "[ figures  ] " << c.process.name << ": first worst " << figures.first.worst << " L* (step "
                  << figures.first.worstStep << "), mean " << figures.first.mean << "; second worst "
                  << figures.second.worst << " L* (step " << figures.second.worstStep << "), mean "
                  << figures.second.mean << "\n";
        EXPECT_LE(figures.first.worst, c.firstBound);
        EXPECT_LE(figures.second.worst, c.secondBound);
    }
}
