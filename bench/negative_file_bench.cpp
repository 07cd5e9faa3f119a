// File → corrected file: a 10000 × 10000 16-bit gray TIFF read, made into a digital negative through a 256-point
// correction curve and written as a 16-bit gray TIFF, against the same job done by other programs in the same run:
//   - `vips maplut` through the equivalent 65,536-entry table (targets: wall <= 0.6x, peak RSS <= 1.2x);
//   - `tificc -w16 -t1` through a gray input profile whose curve is the inverted correction and a linear gray
//     output profile (target: wall <= 0.7x);
//   - `tiffcp -c none`, a plain copy of the file (the floor: reading and writing 200 MB).
// Every side's output is made equally durable and the flush is part of its time: ours syncs before its rename, and
// each program's output file and folder are synced right after it exits (the same call follows ours, finding
// little left to do). Ours runs as a child process too (this executable started with --export-negative), so every
// side pays for its start and its peak resident set is measured the same way (wait4's ru_maxrss). Each side runs
// 5 times, alternating; the counters are medians. The output is checked against vips' within 1 code.
#include "bench/negative_file.h"

#include "bench/baseline.h"
#include "bench/child_process.h"
#include "bench/targets.h"

#include "app/color/digital_negative_renderer.h"
#include "app/sheet/negative_export.h"

#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace color;
using namespace sheet;

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;
using bench::Run;
using bench::spawn;
using bench::spawnSynced;
using Clock = std::chrono::steady_clock;
using imaging::Image;
using imaging::PixelFormat;

constexpr int kSide = 10000;
constexpr int kRuns = 5;

// The correction: 256 points on the 0-to-100 scale, as the application stores them.
std::vector<double> correctionCurve() {
    std::vector<double> curve;
    for (int i = 0; i < 256; ++i) curve.push_back(100 * std::pow(i / 255.0, 0.8));
    return curve;
}

// The digital negative of a code in double: inverted, then through the curve's gradient (the entries as 16-bit
// codes, linear between them), rounded once.
std::uint16_t referenceNegative(int code, const std::vector<double>& curve) {
    const double position = std::clamp(1.0 - code / 65535.0, 0.0, 1.0) * 255.0;
    const int i = std::min(254, static_cast<int>(position));
    const double f = position - i;
    auto entry = [&](int k) { return std::round(std::clamp(curve[static_cast<std::size_t>(k)] / 100, 0.0, 1.0) * 65535.0); };
    const double value = (entry(i) + (entry(i + 1) - entry(i)) * f) / 65535.0;
    return static_cast<std::uint16_t>(std::clamp(value, 0.0, 1.0) * 65535.0 + 0.5);
}

double residentMiB() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (file) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void saveProfile(cmsHPROFILE profile, const fs::path& path) {
    cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
}

// The input scan, the table vips maps through and the two profiles of tificc, written once per process.
struct Fixture {
    platform::TemporaryDirectory folder{"negative-file-bench"};
    fs::path scan = folder.path() / "scan.tif";
    fs::path lut = folder.path() / "lut.tif";
    fs::path inputProfile = folder.path() / "inverted-correction.icc";
    fs::path outputProfile = folder.path() / "linear-gray.icc";
    bool ok = true;

    Fixture() {
        // A smooth ramp with grain, as a scan of a negative looks: every code of the range occurs.
        auto image = Image::create(kSide, kSide, PixelFormat::gray16());
        imaging::parallelForRows(kSide, 64, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                auto* row = image->rowAs<std::uint16_t>(y);
                for (int x = 0; x < kSide; ++x) {
                    const std::uint32_t grain = ((static_cast<std::uint32_t>(x) * 2654435761u) ^
                                                 (static_cast<std::uint32_t>(y) * 40503u)) >> 24;
                    const std::uint32_t ramp = static_cast<std::uint32_t>(x + y) * 65279u / (2 * kSide - 2);
                    row[x] = static_cast<std::uint16_t>(ramp + grain);
                }
            }
        });
        imaging::TiffWriteOptions plain;
        plain.embedProfile = false;
        ok = imaging::writeTIFF(scan, *image, plain).ok();

        const auto curve = correctionCurve();
        auto table = Image::create(65536, 1, PixelFormat::gray16());
        for (int code = 0; code < 65536; ++code) table->rowAs<std::uint16_t>(0)[code] = referenceNegative(code, curve);
        ok = ok && imaging::writeTIFF(lut, *table, plain).ok();

        std::vector<float> inverted;
        for (int i = 0; i < 256; ++i) inverted.push_back(static_cast<float>(curve[static_cast<std::size_t>(255 - i)] / 100));
        cmsToneCurve* trc = cmsBuildTabulatedToneCurveFloat(nullptr, 256, inverted.data());
        cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
        saveProfile(cmsCreateGrayProfile(cmsD50_xyY(), trc), inputProfile);
        saveProfile(cmsCreateGrayProfile(cmsD50_xyY(), linear), outputProfile);
        cmsFreeToneCurve(trc);
        cmsFreeToneCurve(linear);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

fs::path selfPath() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

void BM_NegativeFile_FileToFileVsVipsTificcTiffcp(benchmark::State& state) {
    if (bench::skipWithoutTools(state, {"vips", "tificc", "tiffcp"})) return;
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("could not write the fixture");
        return;
    }
    const fs::path ours = f.folder.path() / "ours.tif";
    const fs::path vips = f.folder.path() / "vips.tif";
    const fs::path tificc = f.folder.path() / "tificc.tif";
    const fs::path copy = f.folder.path() / "tiffcp.tif";
    const std::vector<std::string> oursArgv = {selfPath().string(), "--export-negative", f.scan.string(), ours.string()};
    const std::vector<std::string> vipsArgv = {"vips", "maplut", f.scan.string(), vips.string(), f.lut.string()};
    const std::vector<std::string> tificcArgv = {"tificc", "-w16", "-t1", "-n", "-i" + f.inputProfile.string(),
                                                 "-o" + f.outputProfile.string(), f.scan.string(), tificc.string()};
    const std::vector<std::string> tiffcpArgv = {"tiffcp", "-c", "none", f.scan.string(), copy.string()};
    std::vector<double> oursS, vipsS, tificcS, tiffcpS, oursMiB, vipsMiB, tificcMiB, tiffcpMiB;
    bool ok = true;
    malloc_trim(0);
    const double parentMiB = residentMiB();
    for (auto _ : state) {
        for (int run = 0; run < kRuns && ok; ++run) {
            for (const fs::path& output : {ours, vips, tificc, copy}) fs::remove(output);
            const Run a = spawnSynced(oursArgv, ours), b = spawnSynced(vipsArgv, vips),
                      c = spawnSynced(tificcArgv, tificc), d = spawnSynced(tiffcpArgv, copy);
            ok = a.ok && b.ok && c.ok && d.ok;
            oursS.push_back(a.seconds), oursMiB.push_back(a.peakMiB);
            vipsS.push_back(b.seconds), vipsMiB.push_back(b.peakMiB);
            tificcS.push_back(c.seconds), tificcMiB.push_back(c.peakMiB);
            tiffcpS.push_back(d.seconds), tiffcpMiB.push_back(d.peakMiB);
        }
    }
    if (!ok) {
        state.SkipWithError("a run failed (is libvips-tools installed?)");
        return;
    }
    // Ours against vips, code for code.
    auto a = imaging::readImageFile(ours);
    auto b = imaging::readImageFile(vips);
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) {
        state.SkipWithError("the outputs could not be read or differ in size");
        return;
    }
    int worst = 0;
    for (int y = 0; y < a->height(); ++y) {
        const auto* p = a->rowAs<std::uint16_t>(y);
        const auto* q = b->rowAs<std::uint16_t>(y);
        for (int x = 0; x < a->width(); ++x) worst = std::max(worst, std::abs(int{p[x]} - int{q[x]}));
    }
    state.counters["ours_s"] = median(oursS);
    state.counters["vips_s"] = median(vipsS);
    state.counters["tificc_s"] = median(tificcS);
    state.counters["tiffcp_s"] = median(tiffcpS);
    state.counters["ours_MiB"] = median(oursMiB);
    state.counters["vips_MiB"] = median(vipsMiB);
    state.counters["tificc_MiB"] = median(tificcMiB);
    state.counters["time_ratio_to_vips"] = median(oursS) / median(vipsS);
    state.counters["rss_ratio_to_vips"] = median(oursMiB) / median(vipsMiB);
    state.counters["time_ratio_to_tificc"] = median(oursS) / median(tificcS);
    state.counters["time_ratio_to_tiffcp"] = median(oursS) / median(tiffcpS);
    state.counters["max_code_difference_to_vips"] = worst;
    state.counters["parent_rss_MiB"] = parentMiB;
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "time_ratio_to_vips", 0.6);
    bench::targetAtMost(state, "rss_ratio_to_vips", 1.2);
    bench::targetAtMost(state, "time_ratio_to_tificc", 0.7);
    bench::targetAtMost(state, "max_code_difference_to_vips", 1);
}
BENCHMARK(BM_NegativeFile_FileToFileVsVipsTificcTiffcp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int exportNegative(const std::string& input, const std::string& output) {
    auto source = imaging::openImageFile(input);
    if (!source) {
        std::cerr << source.error().message << '\n';
        return 1;
    }
    const DigitalNegativeRenderer renderer;
    const auto negative = renderer.renderNegative(*source, false, correctionCurve());
    const auto written = NegativeExporter().writeFile(*negative, output, NegativeFileFormat::tiff16);
    if (!written) {
        std::cerr << written.error().message << '\n';
        return 1;
    }
    return 0;
}

}  // namespace bench
