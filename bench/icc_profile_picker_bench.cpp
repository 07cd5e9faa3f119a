// The ICC profile picker's filter and list reload per keystroke over 2,000 profiles (the search field's text
// changed one typed character at a time), against ICCProfileInfo::search alone over the same list and the same
// texts in the same run. Counter: picker_vs_search (target <= 2).
#include "app/print_layout_window/icc_profile_picker.h"

#include "bench/qt_application.h"
#include "bench/targets.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace color;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ProfilePickerKeystrokeVsSearch_2000Profiles(benchmark::State& state) {
    bench::qtApplication();
    // The printer repeats every 5 entries and the paper every 6, so a pair recurs only after 30,
    // and the index at the end keeps each name and path unique. Entry 1234 becomes "SC-P9500 Matte
    // 1234" in folder "vendor 34".
    const char* papers[] = {"Premium Luster", "Velvet Fine Art", "Hot Press Bright", "Baryta", "Matte", "Photo Rag"};
    const char* printers[] = {"SC-P900", "SC-P700", "P800", "PRO-1000", "SC-P9500"};
    std::vector<ICCProfileInfo> profiles;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = std::string(printers[i % 5]) + " " + papers[i % 6] + " " + std::to_string(i);
        profiles.push_back({name, "/usr/share/color/icc/vendor " + std::to_string(i % 40) + "/" + name + ".icc"});
    }
    const std::string typed = "SCP900 luster";
    std::vector<std::string> texts;
    // Builds every prefix from "S" to the full text, 13 in all, one for each key pressed.
    for (std::size_t n = 1; n <= typed.size(); ++n) texts.push_back(typed.substr(0, n));

    print_layout_window::ICCProfilePickerController picker(profiles, profiles[1234].path, "Office");
    picker.table()->resize(480, 320);
    double picker_s = 0, search_s = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // QLineEdit emits textChanged before setText returns, so whatever the picker does directly
        // in response falls inside the timed span.
        for (const std::string& text : texts) picker.searchField()->setText(QString::fromStdString(text));
        picker_s += secondsSince(start);
        start = Clock::now();
        for (const std::string& text : texts) kept += ICCProfileInfo::search(profiles, text).size();
        search_s += secondsSince(start);
        // Emptied outside both timed spans, so each iteration starts typing from an empty field.
        // The last clear also sets up the check after the loop.
        picker.searchField()->clear();
    }
    benchmark::DoNotOptimize(kept);
    // With the field empty the picker must list all 2,000 profiles again; otherwise the timings
    // describe a filter that lost entries.
    if (picker.model().filtered().size() != profiles.size()) state.SkipWithError("the cleared search lost profiles");
    // Ten iterations of 13 texts make 130 keystrokes; the 1e3 turns seconds into milliseconds.
    state.counters["picker_ms_per_key"] = picker_s / static_cast<double>(state.iterations() * texts.size()) * 1e3;
    state.counters["search_ms_per_key"] = search_s / static_cast<double>(state.iterations() * texts.size()) * 1e3;
    state.counters["picker_vs_search"] = picker_s / search_s;
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "picker_vs_search", 2);
}
BENCHMARK(BM_ProfilePickerKeystrokeVsSearch_2000Profiles)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
