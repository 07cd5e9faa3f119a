// Seeded corpora of synthetic scans and photographs: the target is painted, distorted by OpenCV and handed to the
// detector and the reader; every reading is compared with the same patches read from the same picture without
// blur and noise. Each shard is its own test so the corpora run side by side.
#include "shared/target/calibration_ramps.h"
#include "shared/target/scan/calibration_target_reader.h"
#include "shared/target/scan/target_lattice_detector.h"

#include "platform/imaging/image_files.h"
#include "synthetic_target.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <random>

using namespace scan;
using namespace target;

namespace {

constexpr int casesPerShard = 10;

template <typename Body>
auto quietly(Body body) {
    testing::internal::CaptureStdout();
    struct Restore {
        ~Restore() { testing::internal::GetCapturedStdout(); }
    } restore;
    return body();
}

double distance(ScanPoint a, ScanPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Outcome {
    bool detected = false;
    std::string problem;  // empty when everything held
};

// Writes the picture with the corners found (or the true ones) and the sampled squares, for a failed case.
void writeDiagnostic(const std::string& name, const imaging::Image& picture, const VLMFiducialQuad& corners,
                     const std::vector<VLMMeasuredPatch>& patches) {
    cv::Mat3b out(picture.height(), picture.width());
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = picture.rowAs<std::uint16_t>(y);
        for (int x = 0; x < picture.width(); ++x) {
            const auto v = static_cast<std::uint8_t>(row[x * 3] >> 8);
            out(y, x) = cv::Vec3b(v, v, v);
        }
    }
    auto pixel = [&](ScanPoint p) { return cv::Point(static_cast<int>(p.x), static_cast<int>(picture.height() - p.y)); };
    for (const auto& p : patches) {
        const ScanRect r = p.sampledRect;
        cv::rectangle(out, pixel({r.minX(), r.maxY()}), pixel({r.maxX(), r.minY()}), cv::Scalar(0, 200, 0), 1);
    }
    const auto points = corners.clockwisePoints();
    for (std::size_t i = 0; i < 4; ++i) {
        cv::circle(out, pixel(points[i]), 8, i == 0 ? cv::Scalar(0, 0, 255) : cv::Scalar(255, 0, 0), 2);
    }
    auto image = imaging::Image::create(out.cols, out.rows, imaging::PixelFormat::rgb8());
    for (int y = 0; y < out.rows; ++y) {
        auto* row = image->rowAs<std::uint8_t>(y);
        for (int x = 0; x < out.cols; ++x) {
            row[x * 3] = out(y, x)[2];
            row[x * 3 + 1] = out(y, x)[1];
            row[x * 3 + 2] = out(y, x)[0];
        }
    }
    const auto path = std::filesystem::current_path() / (name + ".png");
    if (imaging::writePNG(path, *image)) std::cout << "diagnostic picture: " << path.string() << "\n";
}

// Detects, reads, and compares with a clean reading of the same patches.
Outcome runCase(const std::string& name, const synthetic::FlatTarget& flat, const synthetic::Distortion& d,
                bool allowPerspective) {
    const auto reference = VLMCalibrationTargetReference::builtInV1();
    const VLMTargetLatticeDetector detector(reference);
    const VLMCalibrationTargetReader reader(reference);
    imaging::Image picture = synthetic::render(flat, d);
    const VLMFiducialQuad truth = synthetic::trueFiducials(flat, d);
    const double pitch = VLMCalibrationTargetReader::averageCellPitchPixels(truth, 18);
    const auto copy = picture.clone();
    const ScanImageRef image = synthetic::scan(std::move(picture));
    Outcome outcome;
    VLMFiducialDetection found;
    try {
        found = quietly([&] { return detector.detect(image, allowPerspective); });
    } catch (const VLMFiducialDetectionError& error) {
        outcome.problem = "not detected: " + error.description();
        writeDiagnostic(name, *copy, truth, {});
        return outcome;
    }
    outcome.detected = true;
    const auto f = found.fiducials.clockwisePoints(), t = truth.clockwisePoints();
    for (std::size_t i = 0; i < 4; ++i) {
        if (distance(f[i], t[i]) > 0.2 * pitch) {
            outcome.problem = "corner " + std::to_string(i) + " is " + std::to_string(distance(f[i], t[i])) +
                              " pixels from the true fiducial (rotation wrong or lattice misplaced)";
        }
    }
    VLMCalibrationTargetReadResult noisy, clean;
    try {
        noisy = quietly([&] { return reader.read(image, found.fiducials); });
        clean = quietly([&] { return reader.read(synthetic::scan(synthetic::render(flat, d, true)), found.fiducials); });
    } catch (const VLMCalibrationTargetReadError& error) {
        outcome.problem = "not read: " + error.description();
    }
    double worst = 0;
    std::int64_t worstId = -1;
    for (std::size_t i = 0; i < noisy.patches.size() && i < clean.patches.size(); ++i) {
        // Within three noise deviations of clipping the sensor cuts the noise off on one side, which moves the
        // mean whoever reads it: such patches are not held to the bound.
        const double level = clean.patches[i].rgb[0];
        if (level > 1 - 3 * d.noiseSigma || level < 3 * d.noiseSigma) continue;
        const double delta = std::abs(noisy.patches[i].lab.L - clean.patches[i].lab.L);
        if (delta > worst) {
            worst = delta;
            worstId = noisy.patches[i].patch.id;
        }
    }
    if (worst > 0.5) {
        outcome.problem = "patch " + std::to_string(worstId) + " reads " + std::to_string(worst) +
                          " L* away from the clean picture";
        for (const auto& p : clean.patches) {
            if (p.patch.id == worstId) outcome.problem += " (clean L* " + std::to_string(p.lab.L) + ")";
        }
        outcome.problem += " blur " + std::to_string(d.blurSigma) + " noise " + std::to_string(d.noiseSigma) + " EV " +
                           std::to_string(d.exposureEV) + " pitch " + std::to_string(pitch);
    }
    if (!outcome.problem.empty()) writeDiagnostic(name, *copy, found.fiducials, noisy.patches);
    return outcome;
}

// Scans: the target turned by up to 5° (and any quarter turn) on a white lid, blurred, noisy, over- or
// underexposed. The comb fit needs the grid to span at least 80 % of the frame's projection, and the grid must
// stay in the frame: the fill of 85–95 % of the short side is held inside what both allow at the drawn angle.
synthetic::Distortion directCase(int index, const synthetic::FlatTarget& flat) {
    std::mt19937 random(static_cast<std::uint32_t>(7000 + index));
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const int shortSide = static_cast<int>(uniform(1000, 2000));
    const int longSide = static_cast<int>(shortSide * uniform(1.0, 1.03));
    const bool landscape = uniform(0, 1) < 0.5;
    const double tilt = uniform(-5, 5);
    const int quarterTurns = static_cast<int>(uniform(0, 4));
    const double c = std::cos(std::abs(tilt) * M_PI / 180), s = std::sin(std::abs(tilt) * M_PI / 180);
    const double lowest = 0.82 * (longSide * c + shortSide * s);
    const double highest = 0.985 * shortSide / (c + s);
    const double grid = std::clamp(uniform(0.85, 0.95) * shortSide, lowest, highest);
    synthetic::Distortion d;
    d.width = landscape ? longSide : shortSide;
    d.height = landscape ? shortSide : longSide;
    const double slack = std::max(0.0, (shortSide - grid * (c + s)) / 2 * 0.8);
    d.homography = synthetic::similarity(flat, grid / (18.0 * flat.pitch), quarterTurns * 90 + tilt,
                                         d.width / 2.0 + uniform(-slack, slack), d.height / 2.0 + uniform(-slack, slack));
    d.blurSigma = uniform(0, 2);
    d.noiseSigma = uniform(0, 0.02);
    d.exposureEV = uniform(-1, 1);
    d.seed = static_cast<std::uint32_t>(index + 1);
    return d;
}

// Photographs: the sheet on 40–70 % of a textured background, turned by up to 15°, keystoned by up to 10 %, with
// one soft glare spot, in focus (blur up to 1 pixel, noise up to 1 %) and exposed within ±1 EV.
synthetic::Distortion photoCase(int index, const synthetic::FlatTarget& flat) {
    std::mt19937 random(static_cast<std::uint32_t>(9000 + index));
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    synthetic::Distortion d;
    d.height = static_cast<int>(uniform(1000, 1500));
    d.width = d.height * 4 / 3;
    d.texturedBackground = true;
    const double turn = uniform(-15, 15) * M_PI / 180;
    const double keystone = uniform(0, 0.10);
    const int narrowEdge = static_cast<int>(uniform(0, 4));
    double side = std::sqrt(uniform(0.40, 0.70) * d.width * d.height);
    std::array<std::array<double, 2>, 4> corners{};
    for (int attempt = 0; attempt < 50; ++attempt, side *= 0.97) {
        const double cx = d.width / 2.0 + uniform(-0.1, 0.1) * d.width, cy = d.height / 2.0 + uniform(-0.1, 0.1) * d.height;
        std::array<std::array<double, 2>, 4> square{{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}};
        // Narrow one edge about its midpoint.
        const std::size_t a = static_cast<std::size_t>(narrowEdge), b = static_cast<std::size_t>((narrowEdge + 1) % 4);
        for (int axis = 0; axis < 2; ++axis) {
            const double mid = (square[a][static_cast<std::size_t>(axis)] + square[b][static_cast<std::size_t>(axis)]) / 2;
            square[a][static_cast<std::size_t>(axis)] = mid + (square[a][static_cast<std::size_t>(axis)] - mid) * (1 - keystone);
            square[b][static_cast<std::size_t>(axis)] = mid + (square[b][static_cast<std::size_t>(axis)] - mid) * (1 - keystone);
        }
        bool fits = true;
        for (std::size_t i = 0; i < 4; ++i) {
            const double x = square[i][0] * side, y = square[i][1] * side;
            corners[i] = {cx + x * std::cos(turn) + y * std::sin(turn), cy - x * std::sin(turn) + y * std::cos(turn)};
            fits = fits && corners[i][0] > 0.02 * d.width && corners[i][0] < 0.98 * d.width &&
                   corners[i][1] > 0.02 * d.height && corners[i][1] < 0.98 * d.height;
        }
        if (fits) break;
    }
    const double s = flat.size();
    d.homography = synthetic::homographyFromCorners({{{0, 0}, {s, 0}, {s, s}, {0, s}}}, corners);
    d.glare = std::array<double, 4>{uniform(0, d.width), uniform(0, d.height), uniform(0.1, 0.25) * d.height, uniform(0.1, 0.3)};
    // A photograph in focus: a little lens blur and sensor noise.
    d.blurSigma = uniform(0, 1);
    d.noiseSigma = uniform(0, 0.01);
    d.exposureEV = uniform(-1, 1);
    d.seed = static_cast<std::uint32_t>(index + 501);
    return d;
}

}  // namespace

class DirectCorpus : public testing::TestWithParam<int> {};

TEST_P(DirectCorpus, EveryScanIsFoundTurnedRightAndReadWithinHalfAnLStar) {
    const synthetic::FlatTarget flat;
    for (int i = GetParam() * casesPerShard; i < (GetParam() + 1) * casesPerShard; ++i) {
        const auto outcome = runCase("direct-case-" + std::to_string(i), flat, directCase(i, flat), false);
        EXPECT_TRUE(outcome.detected && outcome.problem.empty()) << "case " << i << ": " << outcome.problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, DirectCorpus, testing::Range(0, 200 / casesPerShard));

class PhotoCorpus : public testing::TestWithParam<int> {};

TEST_P(PhotoCorpus, PhotographsFoundThroughThePerspectiveStageReadWithinHalfAnLStar) {
    const synthetic::FlatTarget flat;
    int detected = 0;
    for (int i = GetParam() * casesPerShard; i < (GetParam() + 1) * casesPerShard; ++i) {
        const auto outcome = runCase("photo-case-" + std::to_string(i), flat, photoCase(i, flat), true);
        if (outcome.detected) ++detected;
        // A photograph may go unfound; one that is found must be right.
        EXPECT_TRUE(!outcome.detected || outcome.problem.empty()) << "case " << i << ": " << outcome.problem;
    }
    std::cout << "photo corpus shard " << GetParam() << ": detected " << detected << " of " << casesPerShard << "\n";
    RecordProperty("detected", detected);
}

INSTANTIATE_TEST_SUITE_P(Shards, PhotoCorpus, testing::Range(0, 100 / casesPerShard));

TEST(TargetRoad, DetectReadTableAndRamps) {
    const synthetic::FlatTarget flat;
    synthetic::Distortion d;
    d.width = 1300;
    d.height = 1250;
    d.homography = synthetic::similarity(flat, 1150.0 / (18 * flat.pitch), 181.5, 650, 625);
    d.blurSigma = 1;
    d.noiseSigma = 0.01;
    const auto reference = VLMCalibrationTargetReference::builtInV1();
    const auto image = synthetic::scan(synthetic::render(flat, d));
    const auto found = quietly([&] { return VLMTargetLatticeDetector(reference).detect(image, false); });
    const auto read = quietly([&] { return VLMCalibrationTargetReader(reference).read(image, found.fiducials); });
    const auto table = patchTableFromReadResult(read, VLMCalibrationPatchTable::Source::flatbedScan, captureTimeNow(),
                                                VLMCalTargetV1::builtInTargetVersion,
                                                VLMCalTargetV1::referenceFormatVersion, found.notes);
    EXPECT_EQ(table.entries.size(), 324u);
    const auto ramp = VLMCalibrationRampAdapter::centreRamp(table, reference);
    ASSERT_EQ(ramp.stepCount(), 86);
    for (std::size_t i = 1; i < ramp.lab.size(); ++i) {
        EXPECT_LT(ramp.lab[i].L, ramp.lab[i - 1].L) << "step " << i;
    }
    for (const auto& warning : ramp.quality.warnings) EXPECT_EQ(warning.find("reversed"), std::string::npos) << warning;
}
