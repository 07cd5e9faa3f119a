/*
 * Runs HTTPSink against a small HTTP server in the test's own process and compares three things:
 * the value given to the completion, the bytes that arrived and the lines in the log. TinyServer
 * lives on the test's thread, so it accepts and answers only while sendAndWait runs the event
 * loop. The sending tests go through sendAndWait, while the last one puts the endpoint rule to
 * isAcceptableEndpoint directly and needs no server.
 */
#include "app/shell/http_sink.h"
#include "shell_test_support.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace base;
using namespace shell;

using shell_test::contains;
using shell_test::ShellHome;

namespace {

// A one-shot HTTP server on 127.0.0.1 that answers every request with a fixed status and keeps the requests.
class TinyServer {
public:
    TinyServer(int status, QByteArray extraHeaders = {}) : status_(status), extraHeaders_(std::move(extraHeaders)) {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free port, which url() reads back from the server, so
        // several servers can run side by side.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    }

    QString url(const QString& path = "/reports") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    const std::vector<QByteArray>& requests() const { return requests_; }

private:
    void read(QTcpSocket* socket) {
        // A request may arrive in several pieces, so each socket gathers its bytes here until the
        // headers and the whole body are in.
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const auto headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        // Without a Content-Length header this stays 0 and the request counts as complete at the
        // blank line.
        qsizetype length = 0;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes before the number is read; 15 is the length of "content-length:".
        for (const QByteArray& line : buffer.left(headerEnd).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank line itself: with headerEnd at 120 and a length of 14, nothing is
        // answered before 138 bytes are in.
        if (buffer.size() < headerEnd + 4 + length) return;
        // The copy must come before the erase, because buffer refers into the map entry that the
        // erase destroys.
        requests_.push_back(buffer);
        buffers_.erase(socket);
        socket->write("HTTP/1.1 " + QByteArray::number(status_) +
                      " Answer\r\nContent-Length: 0\r\nConnection: close\r\n" + extraHeaders_ + "\r\n");
        socket->disconnectFromHost();
    }

    int status_;
    QByteArray extraHeaders_;
    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
    std::vector<QByteArray> requests_;
};

CrashReportBundle sampleBundle() {
    CrashReportBundle bundle;
    // The text ends in the three UTF-8 bytes of an ellipsis, so a body sent in another encoding
    // would not match.
    bundle.crashText = "Signal: 11 \xE2\x80\xA6";
    bundle.source = "SignalCrashHandler";
    return bundle;
}

// Sends and waits for the completion.
std::optional<bool> sendAndWait(const HTTPSink& sink, const CrashReportBundle& bundle) {
    // Shared with the completion, which may still run after the wait below has given up. If it
    // never ran, the result is empty and equals neither true nor false, so the caller's check
    // fails either way.
    auto outcome = std::make_shared<std::optional<bool>>();
    sink.send(bundle, [outcome](bool ok) { *outcome = ok; });
    (void)QTest::qWaitFor([&] { return outcome->has_value(); }, 20000);
    return *outcome;
}

}  // namespace

TEST(HTTPSink, PostsTheReportAndJudgesTheStatus) {
    struct Case {
        int status;
        bool success;
    };
    for (const Case c : {Case{204, true}, Case{200, true}, Case{302, false}, Case{500, false}}) {
        SCOPED_TRACE(c.status);
        ShellHome home;
        // Answers 200, so a sink that followed the 302 would show up twice: as a success and as a
        // request recorded here.
        TinyServer elsewhere(200);
        TinyServer server(c.status,
                          c.status == 302 ? "Location: " + elsewhere.url("/other").toUtf8() + "\r\n" : QByteArray());
        HTTPSink sink{true, server.url().toStdString()};
        const auto bundle = sampleBundle();
        EXPECT_EQ(sendAndWait(sink, bundle), c.success);

        // Stops the test here when nothing arrived, since the next line reads the first element.
        ASSERT_EQ(server.requests().size(), 1u);
        const QByteArray request = server.requests()[0];
        EXPECT_TRUE(request.startsWith("POST /reports HTTP/1.1\r\n")) << request.left(80).toStdString();
        EXPECT_TRUE(request.contains("\r\nContent-Type: text/plain; charset=utf-8\r\n"));
        const QByteArray body = request.mid(request.indexOf("\r\n\r\n") + 4);
        EXPECT_EQ(body.toStdString(), bundle.reportText());
        EXPECT_TRUE(elsewhere.requests().empty());  // a redirect is an answer, not an invitation to re-post
        EXPECT_TRUE(contains(home.logged("app"), "HTTPSink: send finished, status " + std::to_string(c.status)));
    }
}

TEST(HTTPSink, FailuresCompleteWithFalse) {
    ShellHome home;
    // Three ways of not being ready to send: default-constructed, enabled without an endpoint, and
    // given an endpoint but not enabled. Each must still call its completion.
    EXPECT_EQ(sendAndWait(HTTPSink{}, sampleBundle()), false);
    EXPECT_EQ(sendAndWait(HTTPSink{true, std::nullopt}, sampleBundle()), false);
    EXPECT_EQ(sendAndWait(HTTPSink{false, std::string("https://reports.example.org/")}, sampleBundle()), false);
    EXPECT_EQ(home.logged("app"), std::vector<std::string>(3, "HTTPSink: disabled or no endpoint; not sending"));

    // Nothing listens on the port.
    std::string closedURL;
    {
        // Takes a port that was really free and gives it up at the end of the block, leaving a
        // well-formed URL that passes the endpoint rule but cannot be connected to.
        TinyServer server(204);
        closedURL = server.url().toStdString();
    }
    EXPECT_EQ(sendAndWait(HTTPSink{true, closedURL}, sampleBundle()), false);
    EXPECT_TRUE(home.logged("app").back().starts_with("HTTPSink: send failed: ")) << home.logged("app").back();

    // A report is never sent unencrypted to another machine.
    EXPECT_EQ(sendAndWait(HTTPSink{true, std::string("http://192.0.2.1/reports")}, sampleBundle()), false);
    EXPECT_EQ(home.logged("app").back(),
              "HTTPSink: send failed: endpoint http://192.0.2.1/reports refused (only https, or http to this machine)");
}

TEST(HTTPSink, AcceptsOnlyEncryptedOrLocalEndpoints) {
    // The scheme is matched without regard to case, and the host must match as a whole:
    // 127.0.0.1.example.org begins like the loopback address but names another machine.
    const std::pair<const char*, bool> cases[] = {
        {"https://reports.example.org/crash", true},
        {"HTTPS://reports.example.org", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},
        {"http://[::1]:9000/", true},
        {"http://reports.example.org/crash", false},
        {"http://127.0.0.1.example.org/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& [url, accepted] : cases) EXPECT_EQ(HTTPSink::isAcceptableEndpoint(url), accepted) << url;
}
