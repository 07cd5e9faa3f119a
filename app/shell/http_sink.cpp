/*
 * Turns the upload settings into a sink and posts a crash report's text from it. A send passes
 * three checks in turn (switched on with an endpoint, endpoint acceptable, application object
 * present) before the network is touched. A failed check answers the completion before send
 * returns, while a posted report answers later from the event loop. Uploads share one lazily made
 * network manager.
 */
#include "app/shell/http_sink.h"

#include "app/base/vlm_log.h"
#include "platform/numbers.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

using namespace base;

namespace shell {

namespace {

void logLine(VLMLogLevel level, const std::string& message) {
    VLMLog::shared().log(level, VLMLogCategory::app, message);
}

// One manager for every upload, owned by the application object.
QNetworkAccessManager* networkManager() {
    // The QPointer turns null when the application object deletes the manager, so a later call
    // makes a new one instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

}  // namespace

HTTPSink HTTPSink::fromSettings(const platform::Settings& settings) {
    HTTPSink sink;
    sink.isEnabled = settings.boolValue(enabledKey).value_or(false);
    const auto endpoint = settings.stringValue(endpointKey);
    // Empty text leaves the endpoint unset, so send stops at its first check.
    if (endpoint && !endpoint->empty()) sink.endpoint = endpoint;
    return sink;
}

bool HTTPSink::isAcceptableEndpoint(std::string_view text) {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void HTTPSink::send(const CrashReportBundle& bundle, std::function<void(bool)> completion) const {
    // Refers to the parameter, so it serves only the early returns; the completion is moved away
    // further down.
    auto complete = [&completion](bool success) {
        if (completion) completion(success);
    };
    if (!isEnabled || !endpoint) {
        logLine(VLMLogLevel::info, "HTTPSink: disabled or no endpoint; not sending");
        complete(false);
        return;
    }
    if (!isAcceptableEndpoint(*endpoint)) {
        logLine(VLMLogLevel::error,
                "HTTPSink: send failed: endpoint " + *endpoint + " refused (only https, or http to this machine)");
        complete(false);
        return;
    }
    if (!QCoreApplication::instance()) {
        logLine(VLMLogLevel::error, "HTTPSink: send failed: no application event loop");
        complete(false);
        return;
    }

    QNetworkRequest request(QUrl(QString::fromStdString(*endpoint)));
    request.setTransferTimeout(60 * 1000);
    // Qt follows redirects by default, which would re-post the report elsewhere; a redirect is an answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    const std::string body = bundle.reportText();
    QNetworkReply* reply =
        networkManager()->post(request, QByteArray(body.data(), static_cast<qsizetype>(body.size())));
    // The lambda holds the reply and the completion but not the sink, which may be gone by then.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An HTTP error such as 404 also sets error(), but it carries a status and so goes on to
        // the code check below.
        if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
            logLine(VLMLogLevel::error, "HTTPSink: send failed: " + reply->errorString().toStdString());
            if (completion) completion(false);
            return;
        }
        const int code = status.isValid() ? status.toInt() : -1;
        logLine(VLMLogLevel::info, "HTTPSink: send finished, status " + platform::formatInteger(code));
        if (completion) completion(code >= 200 && code <= 299);
    });
}

}  // namespace shell
