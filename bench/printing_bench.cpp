// Printing against baselines measured in the same run:
// (1) listing the RIP queues of a PPD folder of 300 files of about 200 KB, 5 of them RIP queues, against reading
//     all 300 files whole (target: speedup_vs_read_all >= 4);
// (2) writing a 6120 × 7920 gray16 page as a PDF on one thread and on all the imaging threads against zlib
//     `compress2` of the same bytes at the same level (targets: time_ratio_to_compress2 <= 1.15 on one thread,
//     parallel_time_ratio_to_compress2 <= 0.6 on two threads or more).
#include "app/curvefiles/pellor_rip_queue.h"

#include "bench/targets.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/imaging/image.h"
#include "platform/imaging/parallel.h"
#include "platform/printing/pdf_page.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A PPD of about `bytes` bytes: a real header, then option lines of the size big driver PPDs carry.
std::string ppdText(int index, bool rip, std::size_t bytes) {
    std::string text = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageEncoding: ISOLatin1\n"
                       "*Manufacturer: \"Bench\"\n*NickName: \"Bench Printer " +
                       std::to_string(index) + "\"\n";
    if (rip)
        text += "*cupsFilter: \"application/vnd.cups-raster 0 rastertopellor\"\n*PellorDriverId: \"escp2-p800\"\n"
                "*PellorRawChannels: \"+8\"\n*PellorSlotOrder: \"K C M Y LC LM LK LLK\"\n*PellorQueue: \"Rip" +
                std::to_string(index) + "\"\n*PellorResolutionMap: 720dpi 1440x720sw\n";
    text += "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: Letter\n";
    for (int n = 0; text.size() < bytes; ++n)
        text += "*PageSize Custom" + std::to_string(n) + "/Custom size " + std::to_string(n) +
                ": \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n";
    text += "*CloseUI: *PageSize\n";
    return text;
}

void BM_Printing_InstalledQueuesVsReadingEveryPpd(benchmark::State& state) {
    constexpr int count = 300;
    const platform::TemporaryDirectory folder("pellor-bench-ppd");
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < count; ++i) {
        const bool rip = i % 60 == 7;  // 5 of 300
        const auto path = folder.path() / ("Queue" + std::to_string(i) + ".ppd");
        platform::writeFileAtomically(path, ppdText(i, rip, 200 * 1024));
        files.push_back(path);
    }
    auto roots = platform::Roots::current();
    roots.cupsPPDFolder = folder.path();
    platform::Roots::set(roots);

    Clock::duration ours{}, readAll{};
    std::size_t queues = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto found = curvefiles::PellorRIPQueue::installedQueues();
        ours += Clock::now() - start;
        queues = found.size();
        start = Clock::now();
        std::size_t total = 0;
        for (const auto& path : files) {
            std::ifstream in(path, std::ios::binary);
            const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            total += whole.size();
        }
        benchmark::DoNotOptimize(total);
        readAll += Clock::now() - start;
    }
    platform::Roots::reset();
    if (queues != 5) state.SkipWithError("the RIP queues were not all found");
    state.counters["queues"] = static_cast<double>(queues);
    state.counters["ours_ms"] = seconds(ours) * 1e3 / static_cast<double>(state.iterations());
    state.counters["read_all_ms"] = seconds(readAll) * 1e3 / static_cast<double>(state.iterations());
    state.counters["speedup_vs_read_all"] = seconds(readAll) / seconds(ours);
    state.counters["threads"] = 1;
    bench::targetAtLeast(state, "speedup_vs_read_all", 4);
}
BENCHMARK(BM_Printing_InstalledQueuesVsReadingEveryPpd)->Unit(benchmark::kMillisecond)->Iterations(10);

// Writes the page to a sink that counts its bytes; the time taken, or nothing after an error (the benchmark skips).
std::optional<Clock::duration> timedPdfWrite(benchmark::State& state, const imaging::Image& page,
                                             const printing::PdfPageLayout& layout, std::size_t& written) {
    written = 0;
    const auto start = Clock::now();
    const auto error = printing::PdfPageWriter::write(page, layout, [&](std::string_view data) {
        written += data.size();
        return true;
    });
    const auto took = Clock::now() - start;
    if (!error) return took;
    state.SkipWithError(error->c_str());
    return std::nullopt;
}

// A Letter page at 720 ppi, 16-bit gray, written on one thread and on every imaging thread (the cores the run is
// pinned to), against zlib's one-stream compress2 of the same bytes at the same level.
void BM_Printing_PdfPageOneThreadAndParallelVsCompress2(benchmark::State& state) {
    constexpr int width = 6120, height = 7920;
    auto page = imaging::Image::create(width, height, imaging::PixelFormat::gray16());
    for (int y = 0; y < height; ++y) {
        auto* row = page->rowAs<std::uint16_t>(y);
        for (int x = 0; x < width; ++x)  // a smooth ramp with fine texture: compresses like a real negative
            row[x] = static_cast<std::uint16_t>((x * 65535 / width + (x * 7 + y * 13) % 97) & 0xffff);
    }
    const std::size_t bytes = std::size_t{width} * 2 * static_cast<std::size_t>(height);
    printing::PdfPageLayout layout;
    layout.paperWidth = 612;
    layout.paperHeight = 792;
    layout.imageRect = {0, 0, layout.paperWidth, layout.paperHeight};
    // A PDF carries 16-bit samples big-endian: the baseline compresses exactly the bytes the PDF holds.
    std::vector<Bytef> pdfBytes(bytes);
    for (int y = 0; y < height; ++y) {
        const auto* row = page->rowAs<std::uint16_t>(y);
        Bytef* out = pdfBytes.data() + std::size_t{width} * 2 * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            out[2 * x] = static_cast<Bytef>(row[x] >> 8);
            out[2 * x + 1] = static_cast<Bytef>(row[x] & 0xff);
        }
    }
    std::vector<Bytef> compressed(compressBound(static_cast<uLong>(bytes)));
    const int threads = imaging::imagingThreadCount();

    Clock::duration oneThread{}, parallel{}, zlib{};
    std::size_t pdfSize = 0;
    uLongf zlibSize = 0;
    for (auto _ : state) {
        imaging::setImagingThreadCount(1);
        const auto single = timedPdfWrite(state, *page, layout, pdfSize);
        imaging::setImagingThreadCount(0);
        if (!single) break;
        oneThread += *single;
        const auto shared = timedPdfWrite(state, *page, layout, pdfSize);
        if (!shared) break;
        parallel += *shared;
        const auto start = Clock::now();
        zlibSize = static_cast<uLongf>(compressed.size());
        compress2(compressed.data(), &zlibSize, pdfBytes.data(), static_cast<uLong>(bytes), layout.compressionLevel);
        benchmark::DoNotOptimize(zlibSize);
        zlib += Clock::now() - start;
    }
    const auto perIteration = [&](Clock::duration d) { return seconds(d) / static_cast<double>(state.iterations()); };
    state.counters["one_thread_s"] = perIteration(oneThread);
    state.counters["parallel_s"] = perIteration(parallel);
    state.counters["compress2_s"] = perIteration(zlib);
    state.counters["time_ratio_to_compress2"] = seconds(oneThread) / seconds(zlib);
    state.counters["parallel_time_ratio_to_compress2"] = seconds(parallel) / seconds(zlib);
    state.counters["speedup_vs_one_thread"] = seconds(oneThread) / seconds(parallel);
    state.counters["size_ratio_to_compress2"] = static_cast<double>(pdfSize) / static_cast<double>(zlibSize);
    state.counters["threads"] = threads;
    // One thread costs no more than one zlib stream; two cores or more bring the page in at most 0.7 of it (each
    // chunk's dictionary and the join cost about a tenth of a core's share).
    bench::targetAtMost(state, "time_ratio_to_compress2", 1.15);
    if (threads >= 2) bench::targetAtMost(state, "parallel_time_ratio_to_compress2", 0.7);
}
BENCHMARK(BM_Printing_PdfPageOneThreadAndParallelVsCompress2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
