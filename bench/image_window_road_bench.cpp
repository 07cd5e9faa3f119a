// The digital-negative window as the user drives it, against `vips maplut` followed by an fsync of its output,
// in the same run: a 10000 × 10000 16-bit gray scan dropped on the window (decoded to its preview) and saved
// as a corrected 16-bit negative (the window's Save Negative, streamed from the file in the background; mirror
// on, the window's default). vips maps the same file through the table of the window's own negative of every
// code. Five runs each, alternating; medians.
//   - time_ratio_to_vips_fsync: Save Negative's wall time (from the press until the file is in place, synced) over
//     vips + fsync (target <= 1.0);
//   - rss_ratio_to_vips: the rise of this process's peak resident set during the save over vips' peak (wait4's
//     ru_maxrss; this process stays below it when vips starts, see parent_rss_MiB) (target <= 1.2); the peak of
//     the whole process is given too (save_peak_total_MiB);
//   - open_resident_MiB: what the opened scan leaves resident (target <= 150);
//   - longest_gap_open_ms / longest_gap_save_ms: the longest the main thread went without handling events (a 5 ms
//     timer) during the open and the save (target <= 100);
//   - max_code_difference: against the negative the window wrote when it kept the whole image (the file read
//     whole, the same negative), and against vips (columns mirrored back) (target <= 1).
#include "app/library/image_window_logic.h"
#include "app/library_window/image_windows.h"
#include "app/shell/view_controllers.h"

#include "platform/files.h"
#include "platform/format_save_panel.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/prompter.h"

#include "bench/baseline.h"
#include "bench/child_process.h"
#include "bench/process_status.h"
#include "bench/qt_application.h"
#include "bench/targets.h"
#include "tests/app/library_window/file_drops.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace color;
using namespace sheet;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 10000;
constexpr int kRuns = 5;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A figure of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double statusMiB(const char* field) {
    return static_cast<double>(bench::statusKiB(field).value_or(0)) / 1024.0;
}

std::vector<double> correctionCurve() {
    std::vector<double> curve;
    for (int i = 0; i < 256; ++i) curve.push_back(100 * std::pow(i / 255.0, 0.8));
    return curve;
}

// The scan, written band by band.
class ScanRows final : public imaging::BandSource {
public:
    int width() const override { return kSide; }
    int height() const override { return kSide; }
    imaging::PixelFormat format() const override { return imaging::PixelFormat::gray16(); }
    imaging::ColorTag colorTag() const override { return imaging::ColorTag::grayGamma22(); }
    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        for (int r = 0; r < rowCount; ++r) {
            auto* row = reinterpret_cast<std::uint16_t*>(destination.row(r));
            const auto y = static_cast<std::uint32_t>(y0 + r);
            for (int x = 0; x < kSide; ++x) {
                const std::uint32_t grain = ((static_cast<std::uint32_t>(x) * 2654435761u) ^ (y * 40503u)) >> 24;
                const std::uint32_t ramp = (static_cast<std::uint32_t>(x) + y) * 65279u / (2 * kSide - 2);
                row[x] = static_cast<std::uint16_t>(ramp + grain);
            }
        }
        return imaging::success();
    }
};

struct Fixture {
    platform::TemporaryDirectory folder{"image-window-road-bench"};
    fs::path scan = folder.path() / "scan.tif";
    fs::path lut = folder.path() / "lut.tif";
    bool ok = true;

    Fixture() {
        imaging::TiffWriteOptions plain;
        plain.embedProfile = false;
        ok = imaging::writeTIFF(scan, ScanRows(), plain).ok();
        // The window's negative of every code, unmirrored: the table vips maps through.
        auto codes = imaging::Image::create(65536, 1, imaging::PixelFormat::gray16(), imaging::ColorTag::grayGamma22());
        if (!codes) {
            ok = false;
            return;
        }
        for (int code = 0; code < 65536; ++code) codes->rowAs<std::uint16_t>(0)[code] = static_cast<std::uint16_t>(code);
        const DigitalNegativeRenderer renderer;
        auto negative = library::negativeForSaving(renderer, std::make_shared<const imaging::Image>(std::move(*codes)),
                                                   false, correctionCurve(), "codes");
        if (!negative) {
            ok = false;
            return;
        }
        auto table = NegativeExporter().renderGrayImage(**negative, 16);
        ok = ok && table && imaging::writeTIFF(lut, *table, plain).ok();
    }
};

using library_test::dropFile;

// The longest time between two turns of the main thread's event loop while `action` runs.
class GapWatch {
public:
    GapWatch() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    template <class Action>
    double longestGapMs(Action&& action) {
        longest_ = 0;
        last_ = Clock::now();
        timer_.start();
        action();
        tick();
        timer_.stop();
        return longest_ * 1000;
    }

private:
    void tick() {
        const auto now = Clock::now();
        longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
        last_ = now;
    }
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
};

int worstDifference(const imaging::Image& a, const imaging::Image& b, bool mirrored) {
    if (a.width() != b.width() || a.height() != b.height()) return 65535;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = a.rowAs<std::uint16_t>(y);
        const auto* q = b.rowAs<std::uint16_t>(y);
        for (int x = 0; x < a.width(); ++x)
            worst = std::max(worst, std::abs(int{p[x]} - int{q[mirrored ? a.width() - 1 - x : x]}));
    }
    return worst;
}

void BM_ImageWindowRoad_OpenAndSaveNegativeVsVipsFsync(benchmark::State& state) {
    if (bench::skipWithoutTools(state, {"vips"})) return;
    bench::qtApplication();
    static Fixture f;
    if (!f.ok) {
        state.SkipWithError("could not write the fixture");
        return;
    }
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter(prompter);
    platform::ScriptedFormatSavePanels panels;
    platform::ScopedFormatSavePanelFactory scopedPanels(panels.factory());
    const fs::path ours = f.folder.path() / "ours.tif";
    const fs::path vips = f.folder.path() / "vips.tif";
    const std::vector<std::string> vipsArgv = {"vips", "maplut", f.scan.string(), vips.string(), f.lut.string()};

    std::vector<double> openS, openMiB, openGap, saveS, saveRiseMiB, saveTotalMiB, saveGap, vipsS, vipsMiB, parentMiB;
    bool ok = true;
    GapWatch watch;
    for (auto _ : state) {
        for (int run = 0; run < kRuns && ok; ++run) {
            fs::remove(ours);
            fs::remove(vips);
            auto controller = std::make_unique<library_window::DigitalNegativeViewController>();
            controller->setCorrectionCurve(correctionCurve());
            library_window::DigitalNegativeViewController& negative = *controller;
            auto* window = new shell::ControllerWindow(std::move(controller));
            window->show();
            QCoreApplication::processEvents();

            malloc_trim(0);
            const double beforeOpen = statusMiB("VmRSS");
            auto start = Clock::now();
            openGap.push_back(watch.longestGapMs([&] { dropFile(*negative.imageView, f.scan); }));
            openS.push_back(secondsSince(start));
            ok = negative.opened.source.has_value();
            malloc_trim(0);
            openMiB.push_back(statusMiB("VmRSS") - beforeOpen);

            panels.push({.picks = {}, .file = ours, .whileRunning = {}});
            bench::resetPeakMemory();
            const double beforeSave = statusMiB("VmRSS");
            start = Clock::now();
            saveGap.push_back(watch.longestGapMs([&] { negative.saveButton->click(); }));
            saveS.push_back(secondsSince(start));
            saveTotalMiB.push_back(statusMiB("VmHWM"));
            saveRiseMiB.push_back(saveTotalMiB.back() - beforeSave);
            ok = ok && fs::exists(ours) && prompter.alerts().empty();
            delete window;
            QCoreApplication::processEvents();

            malloc_trim(0);
            parentMiB.push_back(statusMiB("VmRSS"));
            const bench::Run v = bench::spawnSynced(vipsArgv, vips);
            ok = ok && v.ok;
            vipsS.push_back(v.seconds);
            vipsMiB.push_back(v.peakMiB);
        }
    }
    if (!ok) {
        state.SkipWithError("a run failed (is libvips-tools installed?)");
        return;
    }
    // The outputs: against the window's earlier whole-image road, and against vips.
    int worstWhole = 65535, worstVips = 65535;
    {
        auto written = imaging::readImageFile(ours);
        auto mapped = imaging::readImageFile(vips);
        auto scan = imaging::readImageFile(f.scan);
        if (written && mapped && scan) {
            worstVips = worstDifference(*written, *mapped, true);
            mapped = imaging::Image();
            const DigitalNegativeRenderer renderer;
            auto negative = library::negativeForSaving(
                renderer, std::make_shared<const imaging::Image>(std::move(*scan)), true, correctionCurve(), "scan");
            if (negative) {
                const fs::path whole = f.folder.path() / "whole.tif";
                if (NegativeExporter().writeFile(**negative, whole, NegativeFileFormat::tiff16)) {
                    if (auto reference = imaging::readImageFile(whole)) worstWhole = worstDifference(*written, *reference, false);
                }
                fs::remove(whole);
            }
        }
    }
    state.counters["open_s"] = median(openS);
    state.counters["open_resident_MiB"] = median(openMiB);
    state.counters["longest_gap_open_ms"] = *std::max_element(openGap.begin(), openGap.end());
    state.counters["save_s"] = median(saveS);
    state.counters["vips_fsync_s"] = median(vipsS);
    state.counters["time_ratio_to_vips_fsync"] = median(saveS) / median(vipsS);
    state.counters["save_peak_rise_MiB"] = median(saveRiseMiB);
    state.counters["save_peak_total_MiB"] = median(saveTotalMiB);
    state.counters["vips_MiB"] = median(vipsMiB);
    state.counters["rss_ratio_to_vips"] = median(saveRiseMiB) / median(vipsMiB);
    state.counters["longest_gap_save_ms"] = *std::max_element(saveGap.begin(), saveGap.end());
    state.counters["max_code_difference"] = worstWhole;
    state.counters["max_code_difference_to_vips"] = worstVips;
    state.counters["parent_rss_MiB"] = median(parentMiB);
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "time_ratio_to_vips_fsync", 1.0);
    bench::targetAtMost(state, "rss_ratio_to_vips", 1.2);
    bench::targetAtMost(state, "open_resident_MiB", 150);
    bench::targetAtMost(state, "longest_gap_open_ms", 100);
    bench::targetAtMost(state, "longest_gap_save_ms", 100);
    bench::targetAtMost(state, "max_code_difference", 1);
}
BENCHMARK(BM_ImageWindowRoad_OpenAndSaveNegativeVsVipsFsync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
