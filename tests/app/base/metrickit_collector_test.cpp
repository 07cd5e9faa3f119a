/*
 * Feeds hand-made payloads to a collector through a fake source and checks the crash report files
 * and log lines that come out. The first test follows the whole path: a snapshot on disk is taken
 * over, the collector subscribes, a second thread delivers, and the written reports are read back.
 * The second test covers a null source, then calls the bundling step directly to see which
 * snapshot text it picks at each stage. The order of calls matters, because loadPreviousSession
 * changes static state that later reports draw on.
 */
#include "app/base/metrickit_collector.h"
#include "app/shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <thread>

using namespace base;

using shell_test::contains;
using shell_test::ShellHome;
using testing_support::readText;
using testing_support::writeText;

namespace {

// Delivers payloads from a thread of its own, as the system would.
class FakePayloadSource : public DiagnosticPayloadSource {
public:
    // Keeps only the address, so the collector has to be alive whenever deliver runs.
    void addSubscriber(MetricKitCollector& collector) override { subscriber_ = &collector; }
    void deliver(const std::vector<DiagnosticPayload>& payloads) {
        ASSERT_NE(subscriber_, nullptr);
        // Joining at once keeps the borrowed payloads valid for the thread and lets the test read
        // the files straight after deliver returns.
        std::thread([this, &payloads] { subscriber_->didReceiveDiagnosticPayloads(payloads); }).join();
    }

private:
    MetricKitCollector* subscriber_ = nullptr;
};

const char* snapshotText =
    "==== Diagnostic Context Snapshot ====\nCaptured: 2025-03-14 08:25:00.000 Z\nProcess ID: 4242\n\nraw\n";

}  // namespace

TEST(MetricKitCollector, EachCrashDiagnosticBecomesItsOwnReport) {
    ShellHome home;
    writeText(home.appFolder() / "diagnostic-context.txt", snapshotText);
    VLMDiagnosticContext::loadPreviousSession();  // start-up takes the snapshot over before subscribing
    home.log().log(VLMLogLevel::info, VLMLogCategory::app, "a line of this run");

    MetricKitCollector collector;
    FakePayloadSource source;
    collector.subscribe(&source);
    EXPECT_TRUE(contains(home.logged("app"), "MetricKitCollector: subscribed"));

    // Each payload lists crashes first and other diagnostics second, so 2 + 0 + 1 crash strings
    // give three files.
    source.deliver({DiagnosticPayload{{"{\"crash\":1}", "{\"crash\":2}"}, {"{\"hang\":1}"}},
                    DiagnosticPayload{{}, {"{\"cpu\":1}"}},  // no crash diagnostics: no file
                    DiagnosticPayload{{"not \xFF UTF-8"}, {}}});

    const auto reports = home.crashReports();
    ASSERT_EQ(reports.size(), 3u);
    std::vector<std::string> crashes;
    for (const auto& file : reports) {
        const std::string report = readText(file);
        EXPECT_NE(report.find("\nSource:      MetricKit\n"), std::string::npos);
        EXPECT_EQ(report.find("Crash Time:"), std::string::npos);
        EXPECT_EQ(report.find("---- Session State"), std::string::npos);
        EXPECT_NE(report.find("---- Diagnostic Context (input data) ----\nLeft by the previous app session and read at "
                              "this launch. A MetricKit report can come from an older session: compare its process "
                              "ID with the Process ID below.\n" +
                              std::string(snapshotText) + "\n"),
                  std::string::npos);
        // The breadcrumbs include this run's lines.
        EXPECT_NE(report.find(" | INFO | app | a line of this run\n"), std::string::npos);
        // The heading with its newline is 16 characters long, so what remains is the payload text
        // up to the end of the file.
        crashes.push_back(report.substr(report.find("---- Crash ----\n") + 16));
    }
    // Sorting removes any dependence on file order; "(" sorts before "{", which puts the
    // undecodable payload first.
    std::sort(crashes.begin(), crashes.end());
    EXPECT_EQ(crashes, (std::vector<std::string>{"(MetricKit crash payload not decodable as UTF-8)\n",
                                                 "{\"crash\":1}\n", "{\"crash\":2}\n"}));
}

TEST(MetricKitCollector, WithoutASourceNothingIsSubscribed) {
    ShellHome home;
    EXPECT_EQ(DiagnosticPayloadSource::system(), nullptr);
    MetricKitCollector collector;
    collector.subscribe(DiagnosticPayloadSource::system());
    collector.didReceiveMetricPayloads({"{}"});
    // An empty log covers both calls above: neither the null source nor the metric payload leaves
    // a line.
    EXPECT_TRUE(home.logged().empty());

    // A report made before the take-over carries the snapshot as it is; none at all says so.
    EXPECT_EQ(MetricKitCollector::bundle("{}").diagnosticContext, "(no diagnostic context captured)");
    writeText(home.appFolder() / "diagnostic-context.txt", snapshotText);
    EXPECT_EQ(MetricKitCollector::bundle("{}").diagnosticContext, snapshotText);
    VLMDiagnosticContext::recordMeasurementFile("x", std::nullopt);
    VLMDiagnosticContext::loadPreviousSession();  // written by this process: not taken over
    EXPECT_EQ(MetricKitCollector::bundle("{}").diagnosticContext, "(no diagnostic context captured)");
}
