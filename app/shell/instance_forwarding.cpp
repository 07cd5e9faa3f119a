#include "app/shell/instance_forwarding.h"

#include "app/shell/vlm_log.h"
#include "platform/bundle_info.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace app {

namespace {

// The message: a tag, then each path in UTF-8 followed by a NUL, then one more NUL (a path never holds a NUL
// and is never empty). The receipt is one byte.
constexpr char messageTag[] = "PLO1";
constexpr qsizetype messageTagLength = 4;
constexpr char receipt = 'k';
// A list of file names never comes near this; anything longer is not ours.
constexpr qsizetype maximumMessageBytes = 1 << 20;

void logLine(VLMLogLevel level, const std::string& message) {
    VLMLog::shared().log(level, VLMLogCategory::app, message);
}

}  // namespace

QString InstanceForwarding::defaultServerName() {
    const auto bundle = platform::BundleInfo::main();
    const std::string base = bundle.identifier.value_or(bundle.name.value_or("PellorDN"));
    const QString name = QString::fromStdString(base) + QLatin1Char('.') + QString::number(::getuid());
    // The user's runtime folder is private to the user; without one, Qt's default (the temporary folder).
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime && *runtime == '/' && std::filesystem::is_directory(runtime, error))
        return QString::fromUtf8(runtime) + QLatin1Char('/') + name;
    return name;
}

bool InstanceForwarding::forwardToRunningInstance(const QString& serverName,
                                                  const std::vector<std::filesystem::path>& files,
                                                  std::chrono::milliseconds timeout) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    const int waitMs = static_cast<int>(timeout.count());
    if (!socket.waitForConnected(waitMs)) return false;

    QByteArray message(messageTag, messageTagLength);
    for (const auto& file : files) {
        const std::string path = file.string();
        if (path.empty() || path.find('\0') != std::string::npos) continue;
        message.append(path.data(), static_cast<qsizetype>(path.size()));
        message.append('\0');
    }
    message.append('\0');
    socket.write(message);
    if (!socket.waitForBytesWritten(waitMs)) return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(waitMs)) return false;
    char answer = 0;
    const bool received = socket.getChar(&answer) && answer == receipt;
    socket.disconnectFromServer();
    return received;
}

std::vector<std::filesystem::path> InstanceForwarding::fileArguments(const std::vector<std::string>& arguments,
                                                                     const std::filesystem::path& workingFolder) {
    std::vector<std::filesystem::path> files;
    bool optionsEnded = false;
    for (const auto& argument : arguments) {
        if (argument.empty()) continue;
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.front() == '-') continue;
        std::filesystem::path path(argument);
        files.push_back((path.is_absolute() ? path : workingFolder / path).lexically_normal());
    }
    return files;
}

std::vector<std::filesystem::path> InstanceForwarding::acceptablePaths(
    const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> accepted;
    for (const auto& path : paths) {
        std::error_code error;
        if (path.is_absolute() && std::filesystem::is_regular_file(path, error)) accepted.push_back(path);
    }
    return accepted;
}

InstanceForwarding::InstanceForwarding(QString serverName, FilesHandler handler, QObject* parent)
    : QObject(parent),
      serverName_(std::move(serverName)),
      handler_(std::move(handler)),
      server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceForwarding::accept);
}

InstanceForwarding::~InstanceForwarding() = default;

bool InstanceForwarding::isListening() const {
    return server_->isListening();
}

bool InstanceForwarding::listen() {
    if (server_->isListening()) return true;
    // Qt puts a socket with access options in place by renaming it over whatever file has the name, so a
    // live instance is asked first: it keeps its name. A socket nobody answers on was left by an instance
    // that ended and is replaced.
    QLocalSocket probe;
    probe.connectToServer(serverName_);
    if (probe.waitForConnected(1000)) {
        probe.abort();
        logLine(VLMLogLevel::error, "Opened-file forwarding unavailable: another instance is listening");
        return false;
    }
    QLocalServer::removeServer(serverName_);
    if (server_->listen(serverName_)) return true;
    logLine(VLMLogLevel::error, "Opened-file forwarding unavailable: " + server_->errorString().toStdString());
    return false;
}

void InstanceForwarding::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] { read(socket, *buffer); });
        if (socket->bytesAvailable() > 0) read(socket, *buffer);
    }
}

void InstanceForwarding::read(QLocalSocket* socket, QByteArray& buffer) {
    buffer += socket->readAll();
    if (buffer.size() > maximumMessageBytes) {
        logLine(VLMLogLevel::error, "Opened-file forwarding: an oversized message was refused");
        socket->abort();
        return;
    }
    if (!buffer.startsWith(QByteArray(messageTag, std::min(messageTagLength, buffer.size())))) {
        socket->abort();
        return;
    }
    // Complete once an empty entry ends the list.
    std::vector<std::filesystem::path> received;
    qsizetype at = messageTagLength;
    bool complete = false;
    while (at < buffer.size()) {
        const qsizetype end = buffer.indexOf('\0', at);
        if (end < 0) break;
        if (end == at) {
            complete = true;
            break;
        }
        received.emplace_back(buffer.mid(at, end - at).toStdString());
        at = end + 1;
    }
    if (!complete) return;  // more to come
    buffer.clear();
    socket->putChar(receipt);
    socket->flush();

    const auto accepted = acceptablePaths(received);
    if (accepted.size() != received.size())
        logLine(VLMLogLevel::info, "Opened-file forwarding: ignored " +
                                       std::to_string(received.size() - accepted.size()) +
                                       " path(s) that are not absolute paths of existing files");
    if (handler_) handler_(accepted);
}

}  // namespace app
