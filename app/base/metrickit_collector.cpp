/*
 * Turns crash diagnostics delivered as JSON text into crash report files. A source given to
 * subscribe() gets this collector as its subscriber; each crash diagnostic it then delivers goes
 * through bundle(), which adds the surrounding context, and on to diskSink.
 */
#include "app/base/metrickit_collector.h"

#include "app/base/diagnostic_context.h"
#include "app/base/vlm_log.h"
#include "platform/text.h"

namespace base {

DiagnosticPayloadSource* DiagnosticPayloadSource::system() {
    return nullptr;
}

MetricKitCollector& MetricKitCollector::shared() {
    // Never deleted, so the reference stays usable while other statics are destroyed at exit.
    static MetricKitCollector* const instance = new MetricKitCollector();
    return *instance;
}

void MetricKitCollector::subscribe(DiagnosticPayloadSource* source) {
    if (!source) return;
    source->addSubscriber(*this);
    VLMLog::shared().log(VLMLogLevel::info, VLMLogCategory::app, "MetricKitCollector: subscribed");
}

void MetricKitCollector::didReceiveMetricPayloads(const std::vector<std::string>&) {}

CrashReportBundle MetricKitCollector::bundle(const std::string& crashDiagnosticJSON) {
    CrashReportBundle bundle;
    // Bytes that are not valid UTF-8 are replaced by a fixed note, so the report is still written
    // with its remaining fields.
    bundle.crashText = platform::isValidUTF8(crashDiagnosticJSON) ? crashDiagnosticJSON
                                                                  : "(MetricKit crash payload not decodable as UTF-8)";
    bundle.appVersion = appShortVersion();
    bundle.appBuild = appBuildNumber();
    bundle.osVersion = macOSVersionString();
    bundle.breadcrumbs = VLMLog::shared().breadcrumbText(false, 32768);
    bundle.diagnosticContext = VLMDiagnosticContext::previousSessionContextText();
    bundle.source = "MetricKit";
    return bundle;
}

void MetricKitCollector::didReceiveDiagnosticPayloads(const std::vector<DiagnosticPayload>& payloads) {
    for (const auto& payload : payloads)
        for (const auto& diagnostic : payload.crashDiagnostics) diskSink.write(bundle(diagnostic));
}

}  // namespace base
