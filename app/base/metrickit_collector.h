// Crash diagnostics that the system collects about earlier runs and hands over later, turned into crash
// report files next to those of the in-process handler. Such a diagnostic can describe a crash of any
// earlier run, so its report carries the previous run's context behind a warning instead of judging it.
//
// There is no system service for this on Linux: payloads reach the collector only through an attached
// DiagnosticPayloadSource, and the application attaches none, so the collector is created at launch but
// never subscribed (and "MetricKitCollector: subscribed" is not logged).
#pragma once

#include "app/base/crash_report.h"

#include <string>
#include <vector>

namespace base {

// One delivery of diagnostics: each crash diagnostic as its JSON representation (bytes). Other kinds
// (hangs, CPU and disk use) are carried but not reported.
struct DiagnosticPayload {
    std::vector<std::string> crashDiagnostics;
    std::vector<std::string> otherDiagnostics;
};

class MetricKitCollector;

// Where diagnostic payloads come from. A source may call the subscriber from any thread.
class DiagnosticPayloadSource {
public:
    virtual ~DiagnosticPayloadSource() = default;
    virtual void addSubscriber(MetricKitCollector& collector) = 0;

    // The system's source; none on this platform.
    static DiagnosticPayloadSource* system();
};

class MetricKitCollector {
public:
    static MetricKitCollector& shared();

    // Adds the collector to the source and logs "MetricKitCollector: subscribed"; does nothing without a
    // source.
    void subscribe(DiagnosticPayloadSource* source);

    // Metric payloads are ignored.
    void didReceiveMetricPayloads(const std::vector<std::string>& payloads);
    // Every crash diagnostic of every payload becomes its own report file. Any thread.
    void didReceiveDiagnosticPayloads(const std::vector<DiagnosticPayload>& payloads);

    // The bundle of one crash diagnostic.
    static CrashReportBundle bundle(const std::string& crashDiagnosticJSON);

    DiskSink diskSink;
};

}  // namespace base
