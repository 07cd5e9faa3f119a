#include "app/shell/instance_forwarding.h"

#include "app/base/forwarded_files_message.h"
#include "app/base/vlm_log.h"
#include "platform/bundle_info.h"

#include <QApplication>
#include <QEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

using namespace base;

namespace shell {

namespace {

constexpr char receipt = 'k';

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

    const std::string message = ForwardedFilesMessage::encode(files);
    socket.write(message.data(), static_cast<qint64>(message.size()));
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
    stopped_ = false;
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

void InstanceForwarding::stop() {
    stopped_ = true;
    server_->close();
    if (!waiting_.empty()) {
        std::size_t files = 0;
        for (const auto& handOver : waiting_) files += handOver.size();
        if (files > 0)
            logLine(VLMLogLevel::info, "Opened-file forwarding: quitting before " + std::to_string(files) +
                                           " handed-over file(s) were opened");
    }
    waiting_.clear();
    if (awaited_) awaited_->removeEventFilter(this);
    awaited_ = nullptr;
}

void InstanceForwarding::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        // Released from the event loop once it hangs up; nothing of it is on the stack then, since reading it
        // opens nothing.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] { read(socket, *buffer); });
        // A launch that never finishes its message (or never hangs up) is hung up on.
        QTimer::singleShot(silenceLimit_, socket, [socket] {
            if (socket->state() != QLocalSocket::UnconnectedState) {
                logLine(VLMLogLevel::error, "Opened-file forwarding: a launch that sent no complete message in time "
                                            "was hung up on");
                socket->abort();
            }
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0) read(socket, *buffer);
    }
}

void InstanceForwarding::read(QLocalSocket* socket, QByteArray& buffer) {
    if (stopped_) {
        // No receipt: the launch opens its files itself.
        socket->abort();
        return;
    }
    buffer += socket->readAll();
    const auto reading = ForwardedFilesMessage::read(std::string_view(buffer.constData(), buffer.size()));
    if (reading.state == ForwardedFilesMessage::Reading::State::refused) {
        if (buffer.size() > static_cast<qsizetype>(ForwardedFilesMessage::maximumBytes))
            logLine(VLMLogLevel::error, "Opened-file forwarding: an oversized message was refused");
        buffer.clear();
        socket->abort();
        return;
    }
    if (reading.state == ForwardedFilesMessage::Reading::State::incomplete) return;  // more to come
    const std::vector<std::filesystem::path> received(reading.paths.begin(), reading.paths.end());
    buffer.clear();
    socket->putChar(receipt);
    socket->flush();
    // The receipt goes out first; the launch has nothing more to say.
    socket->disconnectFromServer();

    const auto accepted = acceptablePaths(received);
    if (accepted.size() != received.size())
        logLine(VLMLogLevel::info, "Opened-file forwarding: ignored " +
                                       std::to_string(received.size() - accepted.size()) +
                                       " path(s) that are not absolute paths of existing files");
    // Opened from the event loop, after this slot has returned. A launch with nothing to open brings the
    // application forward.
    if (accepted.empty()) waiting_.emplace_back();
    for (const auto& file : accepted) waiting_.push_back({file});
    deliverLater();
}

void InstanceForwarding::deliverLater() {
    if (deliveryQueued_ || waiting_.empty()) return;
    deliveryQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            deliveryQueued_ = false;
            deliverNext();
        },
        Qt::QueuedConnection);
}

namespace {

// The alert, panel or menu the user is answering, if any: a file opened now would put its own on top.
QWidget* shownForAnswer() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
    if (QWidget* popUp = QApplication::activePopupWidget(); popUp && popUp->isVisible()) return popUp;
    return nullptr;
}

}  // namespace

void InstanceForwarding::deliverNext() {
    // A file being opened (its alert open) takes the next one in turn when it is done.
    if (stopped_ || delivering_ || waiting_.empty()) return;
    if (QWidget* shown = shownForAnswer()) {
        waitForAnswer(shown);
        return;
    }
    std::vector<std::filesystem::path> next = std::move(waiting_.front());
    waiting_.pop_front();
    delivering_ = true;
    struct Done {
        InstanceForwarding* self;
        ~Done() {
            self->delivering_ = false;
            self->deliverLater();
        }
    } done{this};
    if (handler_) handler_(next);
}

void InstanceForwarding::waitForAnswer(QWidget* shown) {
    if (awaited_ == shown) return;
    if (awaited_) awaited_->removeEventFilter(this);
    awaited_ = shown;
    shown->installEventFilter(this);
    connect(shown, &QObject::destroyed, this, &InstanceForwarding::answered, Qt::UniqueConnection);
}

void InstanceForwarding::answered() {
    if (awaited_) awaited_->removeEventFilter(this);
    awaited_ = nullptr;
    deliverLater();
}

bool InstanceForwarding::eventFilter(QObject* watched, QEvent* event) {
    if (watched == awaited_ && event->type() == QEvent::Hide) answered();
    return QObject::eventFilter(watched, event);
}

}  // namespace shell
