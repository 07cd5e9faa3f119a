// The print layout window's colour pop-up rebuilt from the shared list of 500 installed printer profiles (499
// of them suggested for the printer, so each rebuild lists them all under headers), against filling a plain
// QComboBox with the 500 profile names in the same run. Counters: rebuild_vs_fill (target <= 2) and first_scan_ms, the one
// scan of the profile folders that the process makes before the list is shared.
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/print_layout_window/sheet_layout_color_management.h"

#include "platform/files.h"
#include "platform/folders.h"

#include "bench/qt_application.h"
#include "bench/targets.h"

#include <QApplication>
#include <QComboBox>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace color;
using namespace jobs;
using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Only the header's first 20 bytes are read by the scan: a printer-class RGB header.
void writeProfileHeader(const std::filesystem::path& path) {
    // The buffer is 128 zero bytes, and each replace swaps four bytes for four. The second field
    // therefore still starts at offset 16 and the length stays 128. The trailing space in "RGB "
    // is needed to fill its field.
    std::string bytes(128, '\0');
    bytes.replace(12, 4, "prtr");
    bytes.replace(16, 4, "RGB ");
    std::ofstream(path, std::ios::binary) << bytes;
}

class BenchHost : public print_layout_window::ColorManagementHost {
public:
    print_layout_window::SheetCanvasWidget canvas;
    printing::PrintTicket ticket;
    print_layout_window::SheetCanvasWidget* colorCanvas() override { return &canvas; }
    printing::PrintTicket& colorPrintInfo() override { return ticket; }
    print_layout::SheetLayoutVLMDomain* colorPrintDomain() override { return nullptr; }
    bool colorViewLoaded() const override { return true; }
    QWidget* colorWindow() override { return nullptr; }
    void colorApplyOutputMode(SheetOutputMode) override {}
    void colorUpdateStatusLine() override {}
    void colorSetStatusText(const std::string&) override {}
    void colorReloadImageTable() override {}
};

// Answers each query with an empty result, so no printer driver is consulted.
class NoPPD : public TicketServices {
public:
    TicketSummary ticketSummary(const printing::PrintTicket&) const override { return {}; }
    std::vector<std::string> ticketDriftReport(const MediaPreset&, const printing::PrintTicket&) const override {
        return {};
    }
    PPDColorModes ppdColorModes(const std::string&) const override { return {}; }
};

void BM_ColorPopUpRebuildVsPlainFill_500Profiles(benchmark::State& state) {
    // Qt needs its application object before a widget such as the combo box below is constructed.
    bench::qtApplication();
    platform::TemporaryDirectory folder("color-popup-bench");
    platform::RootPaths roots = platform::RootPaths::defaults();
    roots.iccProfileFolders = {folder.path()};
    // The roots are process-wide. Only the profile folders differ from the defaults, and they must
    // be in place before the first scan.
    platform::Roots::set(roots);
    for (int i = 0; i < 499; ++i) writeProfileHeader(folder.path() / ("P800 Paper " + std::to_string(i) + ".icc"));
    writeProfileHeader(folder.path() / "Generic.icc");

    // Drops a list that earlier work in this process may have loaded; otherwise the timed call
    // below could return it without scanning.
    print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
    const auto scanStart = Clock::now();
    const std::size_t installed = print_layout_window::sharedInstalledPrinterProfiles().size();
    const double firstScan = secondsSince(scanStart);
    if (installed != 500) {
        state.SkipWithError("the scan found the wrong number of profiles");
        return;
    }

    BenchHost host;
    // "P800" also occurs in 499 of the file names but not in Generic.icc.
    host.ticket.printer = {"queue", "Studio P800", ""};
    print_layout_window::SheetLayoutColorManagement group(host);
    group.ticketServices = std::make_shared<NoPPD>();
    group.isRIPPrinter = [](const printing::PrintTicket&) { return false; };
    // Locals are destroyed in reverse order, so the widgets go before the group, and the group
    // before the host it was given.
    std::unique_ptr<QWidget> widgets(group.makeColorManagementGroup());
    QComboBox plain;
    const std::vector<ICCProfileInfo>& profiles = print_layout_window::sharedInstalledPrinterProfiles();

    double rebuild = 0, fill = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        group.rebuildColorPopUps();
        rebuild += secondsSince(start);

        start = Clock::now();
        // Clearing counts towards the fill time; from the second pass on it removes 500 items.
        plain.clear();
        for (const ICCProfileInfo& profile : profiles) plain.addItem(QString::fromStdString(profile.name));
        fill += secondsSince(start);
        // Checked outside both timed spans. The rebuilt pop-up may hold headers as well as
        // profiles, hence a lower bound; the plain box must match exactly.
        if (group.colorModePopUp->count() < 500 || plain.count() != 500) {
            state.SkipWithError("a pop-up holds the wrong number of items");
            return;
        }
    }
    // Seconds summed over all passes become milliseconds per pass: 0.1 s over 20 iterations gives
    // 5 ms.
    state.counters["rebuild_ms"] = rebuild / static_cast<double>(state.iterations()) * 1e3;
    state.counters["fill_ms"] = fill / static_cast<double>(state.iterations()) * 1e3;
    // Both sums cover the same passes, so the iteration count cancels out.
    state.counters["rebuild_vs_fill"] = rebuild / fill;
    state.counters["first_scan_ms"] = firstScan * 1e3;
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "rebuild_vs_fill", 2);
    // Puts back the process-wide state for whatever benchmark runs next: the roots, then the list,
    // which describes files in this temporary folder.
    platform::Roots::reset();
    print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
}
BENCHMARK(BM_ColorPopUpRebuildVsPlainFill_500Profiles)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
