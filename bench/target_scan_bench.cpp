// Target reading against baselines measured in the same run:
// (1) lattice detection on a 6000 × 4000 16-bit RGB scan against OpenCV's Lanczos resize of the same image to a
//     1600-pixel long side (OpenCV on as many threads as ours) plus 86 projection passes over a map of that size
//     (target: ratio_to_baseline <= 1.5);
// (2) reading all 324 patches of a 24 MP 8-bit sRGB image against cv::integral of the same image
//     (target: ratio_to_integral <= 1.5).
// The scan's cells are 300 × 200 pixels so the grid spans 90 % of the frame both ways: the direct attempt, which
// is what the baseline describes, finds it without the perspective stage.
#include "shared/target/scan/calibration_target_reader.h"
#include "shared/target/scan/target_lattice_detector.h"

#include "bench/targets.h"
#include "platform/imaging/parallel.h"
#include "shared/target/built_in_calibration_target.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace scan;
using namespace target;

namespace {

using Clock = std::chrono::steady_clock;
using imaging::Image;
using imaging::PixelFormat;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The built-in target with cells of `pitchX` × `pitchY` pixels and dark bars on each cell's trailing edges.
template <typename Sample>
Image paintTarget(int width, int height, PixelFormat format, int pitchX, int pitchY, imaging::ColorTag tag) {
    auto image = Image::create(width, height, format, std::move(tag));
    const double maximum = imaging::sampleMaximum(format.sampleType);
    const int left = (width - 18 * pitchX) / 2, top = (height - 18 * pitchY) / 2;
    const auto& values = VLMCalTargetV1::deviceValuesRowMajor();
    auto level = [&](double v) { return static_cast<Sample>(std::lround(v * maximum)); };
    for (int y = 0; y < height; ++y) {
        auto* row = image->rowAs<Sample>(y);
        const int r = (y - top) / pitchY;
        const bool inRows = y >= top && r < 18;
        const bool rowBar = inRows && r < 17 && (y - top) % pitchY >= pitchY * 88 / 100;
        for (int x = 0; x < width; ++x) {
            const int c = (x - left) / pitchX;
            double v = 0.92;
            if (inRows && x >= left && c < 18) {
                const bool colBar = c < 17 && (x - left) % pitchX >= pitchX * 88 / 100;
                v = rowBar || colBar ? 0.03 : 0.08 + 0.84 * static_cast<double>(values[static_cast<std::size_t>(r * 18 + c)]) / 255;
            }
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = level(v);
        }
    }
    return std::move(*image);
}

// The baseline's projection pass: every map pixel added into the bin of its turned coordinate.
void projectionPass(const std::vector<double>& map, int width, int height, double angle, bool alongX,
                    std::vector<double>& bins) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = alongX ? c : -s, cy = alongX ? s : c;
    const double corners[4] = {0, width * cx, height * cy, width * cx + height * cy};
    const double lo = *std::min_element(corners, corners + 4), hi = *std::max_element(corners, corners + 4);
    bins.assign(static_cast<std::size_t>(hi - lo) + 2, 0.0);
    for (int i = 0; i < height; ++i) {
        const double* row = map.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
        for (int j = 0; j < width; ++j) {
            const auto bin = static_cast<std::size_t>((j + 0.5) * cx + (i + 0.5) * cy - lo);
            if (bin < bins.size()) bins[bin] += row[j];
        }
    }
}

// Standard output is closed while the sampler writes its colour-space lines, so they do not flood the report.
template <typename Body>
void silenced(Body body) {
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(null);
}

}  // namespace

void BM_TargetScan_DetectionVsLanczosAndProjections(benchmark::State& state) {
    constexpr int width = 6000, height = 4000;
    auto image = std::make_shared<const Image>(
        paintTarget<std::uint16_t>(width, height, PixelFormat::rgb16(), 300, 200, imaging::ColorTag::sRGB()));
    const ScanImageRef scan = ScanImage::make(image);
    cv::setNumThreads(imaging::imagingThreadCount());  // OpenCV resizes on as many threads as we detect on
    const VLMTargetLatticeDetector detector(VLMCalibrationTargetReference::builtInV1());
    const int mapWidth = 1600, mapHeight = static_cast<int>(std::lround(height * 1600.0 / width));
    cv::Mat resized;
    std::vector<double> map;
    std::vector<double> bins;
    Clock::duration ours{}, lanczos{}, projections{};
    for (auto _ : state) {
        auto start = Clock::now();
        bool found = false;
        silenced([&] {
            try {
                benchmark::DoNotOptimize(detector.detect(scan, false));
                found = true;
            } catch (const VLMFiducialDetectionError&) {
            }
        });
        ours += Clock::now() - start;
        if (!found) {
            state.SkipWithError("the target was not found");
            break;
        }
        start = Clock::now();
        const cv::Mat source(height, width, CV_16UC3, const_cast<std::uint8_t*>(image->row(0)), image->rowBytes());
        cv::resize(source, resized, cv::Size(mapWidth, mapHeight), 0, 0, cv::INTER_LANCZOS4);
        lanczos += Clock::now() - start;
        if (map.empty()) {
            map.resize(static_cast<std::size_t>(mapWidth) * mapHeight);
            for (int y = 0; y < mapHeight; ++y) {
                for (int x = 0; x < mapWidth; ++x) map[static_cast<std::size_t>(y * mapWidth + x)] = 1 - resized.at<cv::Vec3w>(y, x)[0] / 65535.0;
            }
        }
        start = Clock::now();
        for (int pass = 0; pass < 43; ++pass) {
            const double angle = -0.1 + pass * 0.2 / 42;
            projectionPass(map, mapWidth, mapHeight, angle, true, bins);
            benchmark::DoNotOptimize(bins.data());
            projectionPass(map, mapWidth, mapHeight, angle, false, bins);
            benchmark::DoNotOptimize(bins.data());
        }
        projections += Clock::now() - start;
    }
    state.counters["detect_ms"] = seconds(ours) * 1e3 / static_cast<double>(state.iterations());
    state.counters["lanczos_ms"] = seconds(lanczos) * 1e3 / static_cast<double>(state.iterations());
    state.counters["projections_ms"] = seconds(projections) * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio_to_baseline"] = seconds(ours) / seconds(lanczos + projections);
    state.counters["threads"] = imaging::imagingThreadCount();
    state.counters["opencv_threads"] = cv::getNumThreads();
    bench::targetAtMost(state, "ratio_to_baseline", 1.5);
}
BENCHMARK(BM_TargetScan_DetectionVsLanczosAndProjections)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TargetScan_ReadingVsIntegral(benchmark::State& state) {
    constexpr int width = 6000, height = 4000;
    auto image = std::make_shared<const Image>(
        paintTarget<std::uint8_t>(width, height, PixelFormat::rgb8(), 300, 200, ScanColorSpaces::workingTag()));
    const ScanImageRef scan = ScanImage::make(image);
    const VLMCalibrationTargetReader reader(VLMCalibrationTargetReference::builtInV1());
    // Image coordinates (y up) of the corner cells' centres.
    const double left = 300 + 150, right = left + 17 * 300, top = height - (200 + 100), bottom = top - 17 * 200;
    const VLMFiducialQuad fiducials{{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    cv::Mat sum;
    Clock::duration ours{}, integral{};
    for (auto _ : state) {
        auto start = Clock::now();
        silenced([&] { benchmark::DoNotOptimize(reader.read(scan, fiducials)); });
        ours += Clock::now() - start;
        start = Clock::now();
        const cv::Mat source(height, width, CV_8UC3, const_cast<std::uint8_t*>(image->row(0)), image->rowBytes());
        cv::integral(source, sum);
        benchmark::DoNotOptimize(sum.data);
        integral += Clock::now() - start;
    }
    state.counters["read_ms"] = seconds(ours) * 1e3 / static_cast<double>(state.iterations());
    state.counters["integral_ms"] = seconds(integral) * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio_to_integral"] = seconds(ours) / seconds(integral);
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "ratio_to_integral", 1.5);
}
BENCHMARK(BM_TargetScan_ReadingVsIntegral)->Unit(benchmark::kMillisecond)->Iterations(5);
