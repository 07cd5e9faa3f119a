// Reading a large measurement file through format detection and the readers, against merely splitting the same
// text into lines and fields in the same run: "x_split" (tab fields) for a CGATS file, "x_blank_split" (tab or
// space fields, its own separators) for a .ti3 are the ratios (target: at most 5).
#include "bench/targets.h"
#include "shared/measurement/measurement_format.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

using namespace measurement;

namespace {

constexpr int rowCount = 20000;

// Device value, L*, a*, b* of row k: a 256-step ramp measured over and over, as a big chart would be.
struct Row {
    int device;
    double L, a, b;
};
Row rowAt(int k) {
    const int device = 255 - k % 256;
    return {device, 3 + device * 0.37 + (k % 7) * 0.01, -0.5 + (k % 5) * 0.1, 1.25 - (k % 3) * 0.2};
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string cgatsText() {
    std::string text =
        "CGATS.17\nORIGINATOR\t\"bench\"\nNUMBER_OF_FIELDS\t8\nBEGIN_DATA_FORMAT\n"
        "SAMPLE_ID\tSAMPLE_NAME\tRGB_R\tRGB_G\tRGB_B\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\n"
        "NUMBER_OF_SETS\t" +
        std::to_string(rowCount) + "\nBEGIN_DATA\n";
    for (int k = 0; k < rowCount; ++k) {
        const Row row = rowAt(k);
        const std::string device = std::to_string(row.device);
        text += std::to_string(k + 1) + "\tP" + std::to_string(k + 1) + "\t" + device + "\t" + device + "\t" + device +
                "\t" + number(row.L) + "\t" + number(row.a) + "\t" + number(row.b) + "\n";
    }
    return text + "END_DATA\n";
}

std::string ti3Text() {
    std::string text =
        "CTI3   \n\nDESCRIPTOR \"Argyll Calibration Target chart information 3\"\n"
        "ORIGINATOR \"bench\"\nCOLOR_REP \"RGB_LAB\"\n\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
        "SAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B \nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " +
        std::to_string(rowCount) + "\nBEGIN_DATA\n";
    for (int k = 0; k < rowCount; ++k) {
        const Row row = rowAt(k);
        const std::string device = number(row.device * 100.0 / 255);
        text += std::to_string(k + 1) + " " + device + " " + device + " " + device + " " + number(row.L) + " " +
                number(row.a) + " " + number(row.b) + " \n";
    }
    return text + "END_DATA\n";
}

// The baseline: the text split into lines and each line into tab fields, nothing parsed.
std::size_t splitIntoFields(std::string_view text, bool spacesToo) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        std::vector<std::string> fields;
        std::size_t fieldStart = 0;
        while (true) {
            const std::size_t tab = spacesToo ? line.find_first_of(" \t", fieldStart) : line.find('\t', fieldStart);
            fields.emplace_back(line.substr(fieldStart, tab == std::string_view::npos ? tab : tab - fieldStart));
            if (tab == std::string_view::npos) break;
            fieldStart = tab + 1;
        }
        rows.push_back(std::move(fields));
        start = end + 1;
    }
    return rows.size();
}

std::size_t splitIntoTabFields(std::string_view text) {
    return splitIntoFields(text, false);
}
std::size_t splitIntoBlankFields(std::string_view text) {
    return splitIntoFields(text, true);
}

std::size_t readAll(std::string_view text) {
    const auto readings = MeasurementReader::read(MeasurementReader::splitLines(text));
    return readings.perPatch.size() + readings.perStep.size();
}

// Discards what the Argyll reader prints while the benchmark runs.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Keeps freed memory in the heap while alive. With glibc's defaults every iteration hands its ~10 MB back to the
// kernel and faults it in again, and on virtual machines those page faults cost more than all the parsing, so the
// ratio would measure the kernel instead of the code. Restores glibc's default thresholds afterwards.
class HeapKept {
public:
    HeapKept() {
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
    ~HeapKept() {
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    }
    HeapKept(const HeapKept&) = delete;
    HeapKept& operator=(const HeapKept&) = delete;
};

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration reads the text and then splits the same text, timing each, so all see the same machine and
// allocator state. The iteration time is the read; "x_split" is read time / time to split into lines and tab
// fields, "x_blank_split" the same against fields separated by tabs or spaces (a .ti3's own separators);
// `target` names the one held to the target.
void readAgainstSplit(benchmark::State& state, const std::string& text, const char* target) {
    const HeapKept heap;
    NullBuffer null;
    std::streambuf* previous = std::cout.rdbuf(&null);
    double readSeconds = 0, splitSeconds = 0, blankSplitSeconds = 0;
    std::size_t readings = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        readings = readAll(text);
        benchmark::DoNotOptimize(readings);
        const double read = seconds(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(splitIntoTabFields(text));
        splitSeconds += seconds(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(splitIntoBlankFields(text));
        blankSplitSeconds += seconds(start);
        readSeconds += read;
        state.SetIterationTime(read);
    }
    std::cout.rdbuf(previous);
    state.counters["x_split"] = readSeconds / splitSeconds;
    state.counters["x_blank_split"] = readSeconds / blankSplitSeconds;
    state.counters["readings"] = static_cast<double>(readings);
    state.counters["threads"] = 1;
    bench::targetAtMost(state, target, 5);
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(text.size()));
}

void BM_MeasurementReadCgats20k(benchmark::State& state) {
    static const std::string text = cgatsText();
    readAgainstSplit(state, text, "x_split");
}

void BM_MeasurementReadTi3_20k(benchmark::State& state) {
    static const std::string text = ti3Text();
    readAgainstSplit(state, text, "x_blank_split");  // the split by its own separators
}

void BM_MeasurementSplitBaselineCgats20k(benchmark::State& state) {
    static const std::string text = cgatsText();
    const HeapKept heap;
    for (auto _ : state) benchmark::DoNotOptimize(splitIntoTabFields(text));
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(text.size()));
}

}  // namespace

BENCHMARK(BM_MeasurementSplitBaselineCgats20k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurementReadCgats20k)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurementReadTi3_20k)->UseManualTime()->Unit(benchmark::kMillisecond);
