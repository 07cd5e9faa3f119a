// PPD facts against baselines measured in the same run:
// (1) the three line parsers (colour models, bit depth, MediaType names) over a 2 MB PPD with CR LF line ends
//     and 5,000 MediaType lines, against splitting the same buffer into its lines as strings
//     (target: time_ratio_to_line_split <= 3);
// (2) a cached colour-model lookup against a find (and copy of the value) in an unlocked unordered_map, one
//     thread (target: time_ratio_to_unordered_map <= 3).
#include "app/print_layout/ppd_facts.h"
#include "bench/targets.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace print_layout::PPDFacts;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A driver PPD of about 2 MB: header, colour models, a 16-bit switch and 5,000 media types, CR LF line ends.
std::string largePPD() {
    std::string text =
        "*PPD-Adobe: \"4.3\"\r\n*FormatVersion: \"4.3\"\r\n*NickName: \"Bench Photo 9000\"\r\n"
        "*OpenUI *ColorModel/Color Mode: PickOne\r\n*DefaultColorModel: RGB\r\n"
        "*ColorModel RGB/Color: \"<</cupsColorSpace 1>>setpagedevice\"\r\n"
        "*ColorModel ABWMono/Advanced B&W Photo: \"<</cupsColorSpace 0>>setpagedevice\"\r\n"
        "*ColorModel RGB16/Color 16: \"<</cupsColorSpace 1/cupsBitsPerColor 16>>setpagedevice\"\r\n"
        "*CloseUI: *ColorModel\r\n*OpenUI *HiBitDepth/16-Bit Output: PickOne\r\n"
        "*HiBitDepth False/Off: \"\"\r\n*HiBitDepth True/On: \"\"\r\n*CloseUI: *HiBitDepth\r\n"
        "*OpenUI *MediaType/Media Type: PickOne\r\n";
    constexpr int mediaTypes = 5000;
    const std::size_t perLine = (2'000'000 - text.size()) / mediaTypes;
    for (int i = 0; i < mediaTypes; ++i) {
        std::string line = "*MediaType Paper" + std::to_string(i) + "/Fine Art Paper " + std::to_string(i) +
                           ": \"<</MediaType(Paper" + std::to_string(i) + ")/Density ";
        line.append(perLine > line.size() + 20 ? perLine - line.size() - 20 : 0, '7');
        line += ">>setpagedevice\"\r\n";
        text += line;
    }
    text += "*CloseUI: *MediaType\r\n";
    return text;
}

// Each line of the buffer, CR LF or LF taken off: as std::string lines (`strings`) or as views into the buffer.
template <class Line>
void splitLines(const std::string& text, std::vector<Line>& lines) {
    lines.clear();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!lf) lf = end;
        const char* lineEnd = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
        if (lineEnd > p) lines.emplace_back(p, static_cast<std::size_t>(lineEnd - p));
        p = lf + 1;
    }
}

void BM_PPDFacts_ParsersVsLineSplit(benchmark::State& state) {
    const std::string text = largePPD();
    std::vector<std::string> lines;
    std::vector<std::string_view> views;
    Clock::duration ours{}, split{}, viewSplit{};
    std::size_t found = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto modes = parseColorModes(text);
        const auto depth = parseBitDepthOption(text);
        const auto names = parseMediaTypeNames(text);
        ours += Clock::now() - start;
        found = modes.choices.size() + (depth ? 1 : 0) + names.size();
        benchmark::DoNotOptimize(found);

        start = Clock::now();
        splitLines(text, lines);
        benchmark::DoNotOptimize(lines.data());
        split += Clock::now() - start;

        start = Clock::now();
        splitLines(text, views);
        benchmark::DoNotOptimize(views.data());
        viewSplit += Clock::now() - start;
    }
    if (found != 3 + 1 + 5000) state.SkipWithError("the parsers missed facts of the PPD");
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["ours_ms"] = seconds(ours) * 1e3 / static_cast<double>(state.iterations());
    state.counters["line_split_ms"] = seconds(split) * 1e3 / static_cast<double>(state.iterations());
    state.counters["time_ratio_to_line_split"] = seconds(ours) / seconds(split);
    // For reference: splitting into views allocates nothing, so most of our time against it is building the
    // 5,000 MediaType names.
    state.counters["time_ratio_to_view_split"] = seconds(ours) / seconds(viewSplit);
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "time_ratio_to_line_split", 3);
}
BENCHMARK(BM_PPDFacts_ParsersVsLineSplit)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_PPDFacts_CachedColorModesVsUnorderedMap(benchmark::State& state) {
    // The printer is not on any server, so its (empty) value is cached by the first call; the baseline holds
    // the same value under the same name.
    const std::string printer = "Bench Printer Not Installed";
    resetPPDCachesForTesting();
    const PPDColorModes stored = ppdColorModes(printer);
    const std::unordered_map<std::string, PPDColorModes> plain{{printer, stored}};

    constexpr int lookups = 100'000;
    Clock::duration ours{}, map{};
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < lookups; ++i) {
            PPDColorModes modes = ppdColorModes(printer);
            benchmark::DoNotOptimize(modes);
        }
        ours += Clock::now() - start;
        start = Clock::now();
        for (int i = 0; i < lookups; ++i) {
            const auto found = plain.find(printer);
            PPDColorModes modes = found->second;
            benchmark::DoNotOptimize(modes);
        }
        map += Clock::now() - start;
    }
    resetPPDCachesForTesting();
    const double iterations = static_cast<double>(state.iterations()) * lookups;
    state.counters["ours_ns"] = seconds(ours) * 1e9 / iterations;
    state.counters["unordered_map_ns"] = seconds(map) * 1e9 / iterations;
    state.counters["time_ratio_to_unordered_map"] = seconds(ours) / seconds(map);
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "time_ratio_to_unordered_map", 3);
}
BENCHMARK(BM_PPDFacts_CachedColorModesVsUnorderedMap)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
