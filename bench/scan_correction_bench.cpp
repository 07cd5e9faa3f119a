// The scanned-target reader's two whole-image corrections of a 6000 × 4000 16-bit RGBA working image, each against
// a baseline on the same buffer in the same run:
// - the levels kernel of the scan calibration (its 65,536-entry table built and applied to every row, in place)
//   against a memcpy of the buffer into another (target: throughput_ratio_to_memcpy >= 0.25);
// - the perspective warp of a de-skew (a whole-image projective map into the bounding box of its corners) against
//   cv::warpPerspective of the same buffer to the same size with the same matrix, OpenCV on as many threads as
//   ours (target: time_ratio_to_opencv <= 1.2).
#include "app/scantarget/scan_calibration.h"
#include "app/scantarget/scan_transform.h"
#include "bench/targets.h"
#include "platform/imaging/opencv_operations.h"
#include "platform/imaging/parallel.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstring>
#include <vector>

using namespace scan;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

constexpr int width = 6000, height = 4000;

imaging::Image workingImage(imaging::AlphaMode alpha) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgba16(alpha), imaging::ColorTag::sRGB());
    for (int y = 0; y < height; ++y) {
        auto* row = image->rowAs<std::uint16_t>(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<std::uint16_t>(x * 11 + y * 3);
            row[4 * x + 1] = static_cast<std::uint16_t>(x * 5 + y * 7);
            row[4 * x + 2] = static_cast<std::uint16_t>(x * 13 + y);
            row[4 * x + 3] = 65535;
        }
    }
    return std::move(*image);
}

}  // namespace

void BM_ScanCalibration_LevelsVsMemcpy(benchmark::State& state) {
    imaging::Image image = workingImage(imaging::AlphaMode::straight);
    const auto kernel = scantarget::compileLevelsKernel();
    const scantarget::LevelsParameters levels = scantarget::calibrationCorrection({92, 55, 14}, {95, 50, 10}).levels;
    const std::size_t bytes = image.rowBytes() * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> copy(bytes, 1);
    Clock::duration ours{}, plain{};
    for (auto _ : state) {
        auto start = Clock::now();
        const auto corrected = (*kernel)(image, levels);
        benchmark::DoNotOptimize(image.view().data());
        ours += Clock::now() - start;
        if (!corrected) {
            state.SkipWithError("the levels failed");
            break;
        }
        start = Clock::now();
        std::memcpy(copy.data(), image.view().data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        plain += Clock::now() - start;
    }
    state.counters["levels_ms"] = seconds(ours) * 1e3 / static_cast<double>(state.iterations());
    state.counters["memcpy_ms"] = seconds(plain) * 1e3 / static_cast<double>(state.iterations());
    state.counters["throughput_ratio_to_memcpy"] = seconds(plain) / seconds(ours);
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtLeast(state, "throughput_ratio_to_memcpy", 0.25);
}
BENCHMARK(BM_ScanCalibration_LevelsVsMemcpy)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScanDeSkew_WarpVsOpenCV(benchmark::State& state) {
    const imaging::Image image = workingImage(imaging::AlphaMode::premultiplied);
    cv::setNumThreads(imaging::imagingThreadCount());  // OpenCV warps on as many threads as we do
    // A chart photographed from below, straightened.
    const std::vector<ScanPoint> corners{{1300, 3300}, {4700, 3250}, {5200, 700}, {800, 650}};
    const auto homography = scantarget::computeHomography(corners, scantarget::perspectiveTargetRectangle(corners));
    if (!homography) {
        state.SkipWithError("no homography");
        return;
    }
    const auto map = scantarget::PlaneTransform::of(*homography).matrix();
    // The same warp handed to OpenCV directly: the inverse map from the result's pixel grid to the source's, as
    // the operation computes it once for its own call.
    cv::Mat inverseMap;
    cv::Size size;
    {
        auto placed = imaging::warpedByProjectiveMap(image, {0, 0}, map);
        if (!placed) {
            state.SkipWithError("the warp failed");
            return;
        }
        size = cv::Size(placed->image.width(), placed->image.height());
        const cv::Matx33d toPlane(1, 0, placed->origin.x + 0.5, 0, -1, placed->origin.y + size.height - 0.5, 0, 0, 1);
        const cv::Matx33d fromSourcePlane = cv::Matx33d(1, 0, 0.5, 0, -1, height - 0.5, 0, 0, 1).inv();
        const cv::Matx33d forward(map[0], map[1], map[2], map[3], map[4], map[5], map[6], map[7], map[8]);
        inverseMap = cv::Mat(fromSourcePlane * forward.inv() * toPlane);
    }
    const cv::Mat source(height, width, CV_16UC4, const_cast<std::uint8_t*>(image.view().data()), image.rowBytes());
    Clock::duration ours{}, plain{};
    const auto runOurs = [&] {
        const auto start = Clock::now();
        auto warped = imaging::warpedByProjectiveMap(image, {0, 0}, map);
        benchmark::DoNotOptimize(warped);
        ours += Clock::now() - start;
    };
    const auto runOpenCV = [&] {
        const auto start = Clock::now();
        cv::Mat fresh(size, CV_16UC4);  // OpenCV writes every pixel, the border included
        cv::warpPerspective(source, fresh, inverseMap, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                            cv::BORDER_CONSTANT, cv::Scalar::all(0));
        benchmark::DoNotOptimize(fresh.data);
        plain += Clock::now() - start;
    };
    // Taking turns at going first, so that neither always meets the memory the other has just given back.
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            runOurs();
            runOpenCV();
        } else {
            runOpenCV();
            runOurs();
        }
        oursFirst = !oursFirst;
    }
    state.counters["warp_ms"] = seconds(ours) * 1e3 / static_cast<double>(state.iterations());
    state.counters["opencv_ms"] = seconds(plain) * 1e3 / static_cast<double>(state.iterations());
    state.counters["time_ratio_to_opencv"] = seconds(ours) / seconds(plain);
    state.counters["output_megapixels"] = size.area() / 1e6;
    state.counters["threads"] = imaging::imagingThreadCount();
    state.counters["opencv_threads"] = cv::getNumThreads();
    bench::targetAtMost(state, "time_ratio_to_opencv", 1.2);
}
BENCHMARK(BM_ScanDeSkew_WarpVsOpenCV)->Unit(benchmark::kMillisecond)->Iterations(8);
