#include "app/shell/instance_forwarding.h"

#include "app/base/forwarded_files_message.h"
#include "app/base/vlm_log.h"
#include "platform/bundle_info.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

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

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline, std::chrono::milliseconds atMost) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), atMost).count());
}

// A wait on the socket is cut into short ones, so that a connection that closes is seen at once.
constexpr std::chrono::milliseconds waitStep{1000};

}  // namespace

std::chrono::milliseconds InstanceForwarding::handOverLimit() {
    const char* text = std::getenv("PELLOR_HAND_OVER_LIMIT_MS");
    if (!text || !*text) return standardHandOverLimit;
    char* end = nullptr;
    errno = 0;
    const long long milliseconds = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || milliseconds <= 0 || milliseconds > standardHandOverLimit.count())
        return standardHandOverLimit;
    return std::chrono::milliseconds(milliseconds);
}

InstanceForwarding::HandOver InstanceForwarding::handOver(const QString& serverName,
                                                          const std::vector<std::filesystem::path>& files,
                                                          std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    QLocalSocket socket;
    socket.connectToServer(serverName);
    // An instance that accepts no connection within a step is not there to take the files now (or its queue of
    // connections is full); the caller decides whether to try again.
    if (!socket.waitForConnected(millisecondsUntil(deadline, waitStep))) return HandOver::nobody;

    const std::string message = ForwardedFilesMessage::encode(files);
    socket.write(message.data(), static_cast<qint64>(message.size()));
    // Until the whole message is out the instance cannot have taken it: a connection closed meanwhile is a
    // refusal.
    while (socket.bytesToWrite() > 0) {
        if (socket.state() != QLocalSocket::ConnectedState) return HandOver::refused;
        const int wait = millisecondsUntil(deadline, waitStep);
        if (wait == 0) return HandOver::unanswered;
        socket.waitForBytesWritten(wait);
    }
    // A busy instance answers late; only a closed connection says it will not answer at all.
    while (socket.bytesAvailable() < 1) {
        if (socket.state() == QLocalSocket::UnconnectedState) return HandOver::refused;
        const int wait = millisecondsUntil(deadline, waitStep);
        if (wait == 0) return HandOver::unanswered;
        socket.waitForReadyRead(wait);
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == receipt ? HandOver::taken : HandOver::refused;
}

bool InstanceForwarding::forwardToRunningInstance(const QString& serverName,
                                                  const std::vector<std::filesystem::path>& files,
                                                  std::chrono::milliseconds timeout) {
    return handOver(serverName, files, timeout) == HandOver::taken;
}

InstanceForwarding::LaunchDecision InstanceForwarding::handOverOrClaim(const QString& serverName,
                                                                       const std::vector<std::filesystem::path>& files,
                                                                       std::chrono::milliseconds limit) {
    // Between tries: an instance that is starting, quitting or opening its listener again needs a moment.
    constexpr std::chrono::milliseconds pause{100};
    const Clock::time_point deadline = Clock::now() + limit;
    LaunchDecision decision;
    for (;;) {
        const auto left = std::chrono::milliseconds(millisecondsUntil(deadline, limit));
        switch (handOver(serverName, files, left)) {
            case HandOver::taken:
                decision.outcome = LaunchDecision::Outcome::handedOver;
                return decision;
            case HandOver::unanswered:
                decision.outcome = LaunchDecision::Outcome::unanswered;
                return decision;
            case HandOver::nobody:
            case HandOver::refused:
                break;
        }
        if (std::optional<InstanceClaim> claim = InstanceClaim::tryClaim(serverName)) {
            decision.outcome = LaunchDecision::Outcome::run;
            decision.claim = std::move(*claim);
            return decision;
        }
        const int wait = millisecondsUntil(deadline, pause);
        if (wait == 0) {
            decision.outcome = LaunchDecision::Outcome::unanswered;
            return decision;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
}

InstanceClaim::~InstanceClaim() {
    if (fd_ >= 0) ::close(fd_);
}

InstanceClaim::InstanceClaim(InstanceClaim&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceClaim& InstanceClaim::operator=(InstanceClaim&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::filesystem::path InstanceClaim::lockPath(const QString& serverName) {
    // Beside the socket: Qt puts a name that is not a path in the temporary folder.
    const QString socket =
        serverName.startsWith(QLatin1Char('/')) ? serverName : QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + serverName;
    return std::filesystem::path((socket + QStringLiteral(".lock")).toStdString());
}

std::optional<InstanceClaim> InstanceClaim::tryClaim(const QString& serverName) {
    const std::filesystem::path path = lockPath(serverName);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        logLine(VLMLogLevel::error, "Single-instance lock unavailable (" + path.string() + "): " + std::strerror(errno));
        return InstanceClaim();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceClaim(fd);
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK || error == EINTR) return std::nullopt;
    logLine(VLMLogLevel::error, "Single-instance lock unavailable (" + path.string() + "): " + std::strerror(error));
    return InstanceClaim();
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
      server_(new QLocalServer(this)),
      listenerWatch_(new QTimer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceForwarding::accept);
    // Qt closes the server without a signal when accepting fails; it is looked for.
    listenerWatch_->setInterval(relistenInterval);
    connect(listenerWatch_, &QTimer::timeout, this, &InstanceForwarding::watchListener);
}

InstanceForwarding::~InstanceForwarding() = default;

bool InstanceForwarding::isListening() const {
    return server_->isListening();
}

bool InstanceForwarding::listen() {
    stopped_ = false;
    if (server_->isListening()) return true;
    if (!openListener(true)) return false;
    listenerLost_ = false;
    listenerWatch_->start();
    return true;
}

bool InstanceForwarding::openListener(bool report) {
    // Qt puts a socket with access options in place by renaming it over whatever file has the name, so a
    // live instance is asked first: it keeps its name. A socket nobody answers on was left by an instance
    // that ended and is replaced.
    QLocalSocket probe;
    probe.connectToServer(serverName_);
    if (probe.waitForConnected(1000)) {
        probe.abort();
        if (report) logLine(VLMLogLevel::error, "Opened-file forwarding unavailable: another instance is listening");
        return false;
    }
    QLocalServer::removeServer(serverName_);
    if (server_->listen(serverName_)) return true;
    if (report)
        logLine(VLMLogLevel::error, "Opened-file forwarding unavailable: " + server_->errorString().toStdString());
    return false;
}

namespace {

// Whether the process can open a few more files: a listener opened at the limit would be closed again by the
// next connection, and the lines saying so could not be written.
bool filesToSpare() {
    constexpr std::size_t spare = 32;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    std::error_code error;
    std::size_t open = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++open;
    return error || open + spare <= limit.rlim_cur;
}

}  // namespace

void InstanceForwarding::watchListener() {
    if (stopped_ || server_->isListening()) return;
    if (!listenerLost_) {
        listenerLost_ = true;
        lostBecause_ = server_->errorString().toStdString();
        logLine(VLMLogLevel::error, "Opened-file forwarding: the listener was closed by the system (" + lostBecause_ +
                                        "); opening it again");
    }
    // Tried again on every tick until it opens, once files are to spare (at the file limit, once connections
    // have been hung up on).
    if (!filesToSpare() || !openListener(false)) return;
    listenerLost_ = false;
    logLine(VLMLogLevel::error, "Opened-file forwarding: the listener closed by the system (" + lostBecause_ +
                                    ") is listening again");
}

void InstanceForwarding::stop() {
    stopped_ = true;
    listenerWatch_->stop();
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
    // The files are taken by the receipt's write, and only when it reaches a launch still connected: a launch
    // that has hung up opens them itself.
    if (!sendReceipt(socket)) {
        logLine(VLMLogLevel::info, "Opened-file forwarding: a launch hung up before its receipt; it opens its "
                                   "files itself");
        socket->abort();
        return;
    }
    // The launch has nothing more to say.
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

bool InstanceForwarding::sendReceipt(QLocalSocket* socket) {
    if (socket->state() != QLocalSocket::ConnectedState) return false;
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0) return false;
    // Written past Qt's buffer, so that whether it went out is known now: a closed peer fails it (EPIPE).
    ssize_t written = 0;
    do {
        written = ::send(static_cast<int>(descriptor), &receipt, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (written < 0 && errno == EINTR);
    return written == 1;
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
