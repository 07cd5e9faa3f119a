// Each benchmark's own target in one machine-readable form, so `make bench` can say in its summary whether it was
// met: a counter named "target_max_<counter>" (or "target_min_<counter>") holding the limit for the benchmark's
// counter <counter>. The summary also names the thread count each benchmark used.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// The benchmark's counter `counter` is to stay at most `limit`.
inline void targetAtMost(benchmark::State& state, const std::string& counter, double limit) {
    state.counters["target_max_" + counter] = limit;
}

// The benchmark's counter `counter` is to reach at least `limit`.
inline void targetAtLeast(benchmark::State& state, const std::string& counter, double limit) {
    state.counters["target_min_" + counter] = limit;
}

// One target of a finished run, judged.
struct JudgedTarget {
    std::string counter;
    bool atMost = true;
    double limit = 0;
    bool measured = false;  // false when the run has no such counter (a skipped or failed run)
    double value = 0;
    bool met() const { return measured && (atMost ? value <= limit : value >= limit); }
};

// The targets a run's counters declare, judged against the same run's counters.
std::vector<JudgedTarget> judgedTargets(const benchmark::BenchmarkReporter::Run& run);

// The report --benchmark_format asks for, followed by a summary: per benchmark, the threads it used and each
// target met or missed. The summary goes to standard output after a console report, else to standard error, so
// JSON or CSV output stays whole.
class SummaryReporter : public benchmark::BenchmarkReporter {
public:
    SummaryReporter();
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& reports) override;
    void Finalize() override;

private:
    benchmark::BenchmarkReporter* report_;  // the library's own, kept by it
    // One run per benchmark: its median when it ran repeatedly, else its single run; in the order they ran.
    std::vector<std::string> order_;
    std::map<std::string, Run> runs_;
};

}  // namespace bench
