// The print layout window's printer pop-up against a bare listing of the same server's queues in the same run:
// rebuildPrinterMenu with 50 queues on the private print server, against one cupsGetDests2 call
// (target: time_ratio_to_cupsGetDests2 <= 1.5). Needs the private server: run under tests/support/cups-test-server
// with CUPS_SERVER and PELLOR_CUPS_DIR set, as scripts/run-tests.sh starts it; without it the benchmark is skipped.
#include "app/print_layout_window/sheet_layout_view_controller.h"

#include "bench/baseline.h"
#include "bench/qt_application.h"
#include "bench/targets.h"
#include "platform/files.h"
#include "platform/tool_runner.h"

#include <QApplication>
#include <QComboBox>

#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A PDF pass-through queue: what the private server's test queues use.
constexpr const char* passThroughPPD =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n*PCFileName: \"BENCH.PPD\"\n*Manufacturer: \"Bench\"\n"
    "*Product: \"(Bench Printer)\"\n*ModelName: \"Bench Printer\"\n*ShortNickName: \"Bench Printer\"\n"
    "*NickName: \"Bench Printer\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: True\n"
    "*DefaultColorSpace: RGB\n*FileSystem: False\n*Throughput: \"1\"\n*TTRasterizer: Type42\n"
    "*cupsVersion: 2.4\n*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 -\"\n"
    "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: Letter\n"
    "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n*CloseUI: *PageSize\n"
    "*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: Letter\n"
    "*PageRegion Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n*CloseUI: *PageRegion\n"
    "*DefaultImageableArea: Letter\n*ImageableArea Letter/US Letter: \"18 36 594 756\"\n"
    "*DefaultPaperDimension: Letter\n*PaperDimension Letter/US Letter: \"612 792\"\n";

// The 50 queues are added before the timed loop and removed after it, so neither total includes
// `lpadmin`. Each pass times one menu rebuild, then one bare listing, against the same set of
// queues.
void BM_PrinterMenu_RebuildVsCupsGetDests(benchmark::State& state) {
    const char* server = std::getenv("CUPS_SERVER");
    const char* cupsDir = std::getenv("PELLOR_CUPS_DIR");
    if (!server || !cupsDir) {
        state.SkipWithError("needs the private print server (CUPS_SERVER, PELLOR_CUPS_DIR)");
        // After `SkipWithError` this loop runs zero times; the return is what keeps the queue
        // setup below from running.
        for (auto _ : state) {
        }
        return;
    }
    if (bench::skipWithoutTools(state, {"lpadmin"})) return;
    // Qt needs its application object before any widget exists, so this comes ahead of the
    // controller.
    bench::qtApplication();
    const platform::TemporaryDirectory folder("pellor-bench-printers");
    const std::filesystem::path ppd = folder.path() / "pass-through.ppd";
    platform::writeFileAtomically(ppd, passThroughPPD);
    std::vector<std::string> queues;
    for (int i = 0; i < 50; ++i) {
        // The process id keeps runs that share a server apart, since `lpadmin -p` on an existing
        // name modifies that queue. Process 4242 makes bench_4242_0 to bench_4242_49.
        const std::string queue = "bench_" + std::to_string(::getpid()) + "_" + std::to_string(i);
        const auto added = platform::runTool({"lpadmin", "-p", queue, "-E", "-v",
                                              "file://" + (std::filesystem::path(cupsDir) / "output" / queue).string(),
                                              "-P", ppd.string(), "-D", "Bench Printer " + std::to_string(i)});
        // Only queues that were really added are recorded, so the cleanup removes just those and
        // the size check below notices a failed add.
        if (added.succeeded()) queues.push_back(queue);
    }
    print_layout_window::SheetLayoutViewController controller;
    controller.view();
    QComboBox* popUp = controller.printerPaper().printerPopUp();

    Clock::duration ours{}, bare{};
    for (auto _ : state) {
        auto start = Clock::now();
        controller.printerPaper().rebuildPrinterMenu();
        ours += Clock::now() - start;
        start = Clock::now();
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        // The list belongs to the caller; freeing it inside the timed span counts its release as
        // part of the baseline.
        cupsFreeDests(count, dests);
        bare += Clock::now() - start;
        benchmark::DoNotOptimize(count);
    }
    // Counts what the last rebuild left in the pop-up; a null pop-up counts as 0 and so ends in
    // the error below.
    const int listed = popUp ? popUp->count() : 0;
    // Removal comes before the check, so a failed run also takes its queues off the server.
    for (const std::string& queue : queues) (void)platform::runTool({"lpadmin", "-x", queue});
    // At least 50, not exactly 50, because the menu may hold other entries too.
    if (queues.size() != 50 || listed < 50) state.SkipWithError("the 50 queues were not all listed");
    state.counters["items"] = listed;
    // Both totals cover the same passes, so the pass count cancels: 300 ms against 240 ms gives
    // 1.25, within the target.
    state.counters["time_ratio_to_cupsGetDests2"] =
        std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(bare).count();
    bench::targetAtMost(state, "time_ratio_to_cupsGetDests2", 1.5);
}
// A fixed count stops the library from calling the function again with growing counts, which would
// repeat the 50-queue setup each time.
BENCHMARK(BM_PrinterMenu_RebuildVsCupsGetDests)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
