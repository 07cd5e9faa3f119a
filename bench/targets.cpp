/*
 * Judges benchmark results against limits that travel as ordinary counters, and prints a closing
 * summary. Each reporter call is forwarded to the library's default display reporter first, so the
 * usual output is kept. ReportRuns keeps one run per benchmark name, and Finalize then turns each
 * kept run's counters into verdicts through judgedTargets. The summary therefore depends on all
 * runs having been reported before Finalize is called.
 */
#include "bench/targets.h"

#include "platform/imaging/parallel.h"

#include <sched.h>

#include <cstdio>
#include <iostream>
#include <string_view>

namespace bench {

namespace {

// Both prefixes must stay the same length: judgedTargets strips either one by the size of this
// one.
constexpr std::string_view atMostPrefix = "target_max_";
constexpr std::string_view atLeastPrefix = "target_min_";

// The cores this process may run on, as "0-3,6" style text.
std::string allowedCores() {
    // For cores 0, 1, 2, 3 and 6, the scan starts at 0, extends last to 3 and writes "0-3"; it
    // resumes at 4, skips 4 and 5, and appends ",6".
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return "unknown";
    std::string text;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &allowed)) ++last;
        if (!text.empty()) text += ",";
        text += std::to_string(cpu);
        if (last > cpu) text += "-" + std::to_string(last);
        // Resumes after the run just written; without this, 1-3 and 2-3 would follow 0-3.
        cpu = last;
    }
    return text;
}

}  // namespace

// Pairs each limit counter with the counter named by the rest of its name: "target_max_x" limits
// "x" from above, "target_min_x" from below. A limit whose counter is absent, or whose run failed,
// is still returned, with measured not set here.
std::vector<JudgedTarget> judgedTargets(const benchmark::BenchmarkReporter::Run& run) {
    std::vector<JudgedTarget> judged;
    for (const auto& [name, limit] : run.counters) {
        const std::string_view text(name);
        const bool atMost = text.starts_with(atMostPrefix);
        if (!atMost && !text.starts_with(atLeastPrefix)) continue;
        JudgedTarget target;
        target.counter = std::string(text.substr(atMostPrefix.size()));
        target.atMost = atMost;
        target.limit = limit.value;
        if (const auto found = run.counters.find(target.counter); found != run.counters.end() && !run.error_occurred) {
            target.measured = true;
            target.value = found->second.value;
        }
        judged.push_back(std::move(target));
    }
    return judged;
}

SummaryReporter::SummaryReporter() : report_(benchmark::CreateDefaultDisplayReporter()) {}

bool SummaryReporter::ReportContext(const Context& context) {
    return report_->ReportContext(context);
}

void SummaryReporter::ReportRuns(const std::vector<Run>& reports) {
    report_->ReportRuns(reports);
    for (const Run& run : reports) {
        // Of the aggregates only the median is kept; the others, such as the mean or deviation,
        // are no run to judge.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !median) continue;
        const std::string name = run.run_name.str();
        // Repetitions and their median share this name, so they compete for one entry, while
        // order_ records the name once, at its first appearance.
        const auto [found, added] = runs_.try_emplace(name, run);
        if (added)
            order_.push_back(name);
        else if (median || found->second.run_type == Run::RT_Iteration)
            found->second = run;  // a median replaces the repetitions; a later repetition the earlier
    }
}

void SummaryReporter::Finalize() {
    report_->Finalize();
    std::cout.flush();
    // When the display reporter is not the console one, as with JSON output, the summary goes to
    // stderr so that it does not mix with machine-readable text on stdout.
    std::FILE* out = dynamic_cast<benchmark::ConsoleReporter*>(report_) ? stdout : stderr;
    std::fprintf(out, "\nSummary (cores allowed: %s; imaging threads by default: %d)\n", allowedCores().c_str(),
                 imaging::imagingThreadCount());
    int met = 0, missed = 0, untargeted = 0, notRun = 0;
    for (const std::string& name : order_) {
        const Run& run = runs_.at(name);
        const auto threads = run.counters.find("threads");
        // A benchmark's own count, else the threads the library ran it on, else the imaging pool's.
        const int used = threads != run.counters.end() ? static_cast<int>(threads->second.value)
                         : run.threads > 1             ? static_cast<int>(run.threads)
                                                       : imaging::imagingThreadCount();
        const auto targets = judgedTargets(run);
        std::fprintf(out, "  %s  [threads %d]", name.c_str(), used);
        if (run.error_occurred) {
            // A failed run counts once here, and its targets enter neither the met nor the missed
            // total.
            ++notRun;
            std::fprintf(out, "  NOT RUN: %s\n", run.error_message.c_str());
            continue;
        }
        if (targets.empty()) {
            ++untargeted;
            std::fprintf(out, "  no target stated\n");
            continue;
        }
        std::fprintf(out, "\n");
        for (const JudgedTarget& target : targets) {
            target.met() ? ++met : ++missed;
            if (target.measured) {
                std::fprintf(out, "      %-8s %s = %.3g (target %s %.3g)\n", target.met() ? "met" : "MISSED",
                             target.counter.c_str(), target.value, target.atMost ? "<=" : ">=", target.limit);
            } else {
                std::fprintf(out, "      %-8s %s not measured (target %s %.3g)\n", "MISSED", target.counter.c_str(),
                             target.atMost ? "<=" : ">=", target.limit);
            }
        }
    }
    std::fprintf(out, "Targets met: %d, missed: %d; benchmarks not run: %d, without a target: %d\n", met, missed, notRun,
                 untargeted);
    std::fflush(out);
}

}  // namespace bench
