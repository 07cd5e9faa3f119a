// One running application per user: a second launch hands the files it was given to the running instance
// and ends, the way the desktop hands files to an application that is already open. The running instance
// listens on a local socket named from the bundle identifier and the user; the socket is reachable only by
// the user (QLocalServer::UserAccessOption). What arrives is checked before it is routed: only absolute paths
// of existing regular files pass.
//
// Each file is opened exactly once, by one side. The running instance takes a message only by writing its
// one-byte receipt to a launch that is still connected; the write is the moment it takes the files, so a launch
// that hung up before it (the write fails) opens its files itself, and a launch that sees the connection close
// without a receipt knows they were not taken. A launch whose message was sent waits for the receipt as long as
// the connection stays open (a busy instance answers late), up to a limit; it never opens its files after
// giving up waiting.
//
// Which launch becomes the instance is settled by a lock (flock) on "<name>.lock" beside the socket, held for
// the life of the process: a launch that could not hand over runs on its own only once it holds the lock, and
// otherwise tries the hand-over again, so two launches at once, or a launch while the instance quits or while
// its listener is being opened again, end with one instance holding every file.
//
// The files are opened from the event loop, never from inside the socket's own slot: opening one may show an
// alert or a panel, whose event loop would otherwise run (and release the socket) under that slot. They are
// opened one at a time, in the order they came: while one is being opened, or while the user answers an alert,
// a panel or a menu, what arrives waits its turn.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QTimer;
class QWidget;

namespace shell {

// The lock that makes a process the one instance. Released when the object goes or, after keepUntilExit(),
// when the process ends.
class InstanceClaim {
public:
    InstanceClaim() = default;
    ~InstanceClaim();
    InstanceClaim(InstanceClaim&& other) noexcept;
    InstanceClaim& operator=(InstanceClaim&& other) noexcept;
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    // The lock of the instance serving `serverName`, without waiting; none when another process holds it. A
    // lock file that cannot be opened or locked at all (logged) gives a claim that holds nothing: the launch
    // runs, as it would without the lock.
    static std::optional<InstanceClaim> tryClaim(const QString& serverName);
    static std::filesystem::path lockPath(const QString& serverName);

    bool held() const { return fd_ >= 0; }
    // Held until the process ends: the services torn down after the event loop (the print queue's lock among
    // them) go before a later launch may become the instance.
    void keepUntilExit() { fd_ = -1; }

private:
    explicit InstanceClaim(int fd) : fd_(fd) {}
    int fd_ = -1;
};

class InstanceForwarding : public QObject {
    Q_OBJECT

public:
    // Called from the event loop with one file at a time, or with none for a launch that named no file.
    using FilesHandler = std::function<void(const std::vector<std::filesystem::path>&)>;

    // How long a second launch may take to say what it has to say before it is hung up on.
    static constexpr std::chrono::milliseconds standardSilenceLimit{10000};

    // "<bundle identifier>.<user id>" (the bundle name when there is no identifier), inside $XDG_RUNTIME_DIR
    // when that names a folder.
    static QString defaultServerName();

    // How long a second launch waits for a running instance to take its files before it gives up.
    static constexpr std::chrono::milliseconds standardHandOverLimit{60000};
    // The standard limit, or a shorter one in milliseconds from PELLOR_HAND_OVER_LIMIT_MS (the tests' way to
    // see a launch give up without waiting a minute).
    static std::chrono::milliseconds handOverLimit();

    enum class HandOver {
        taken,       // the receipt came: the running instance opens the files
        nobody,      // no instance accepted the connection
        refused,     // the connection closed without a receipt: the files were not taken
        unanswered,  // connected, but no receipt within the limit: the files may yet be taken, never open them
    };
    // One attempt: sends the files to the instance listening on `serverName` and waits for its receipt while the
    // connection stays open, within `limit`.
    static HandOver handOver(const QString& serverName, const std::vector<std::filesystem::path>& files,
                             std::chrono::milliseconds limit);
    // True when a running instance took the list (then this launch should end).
    static bool forwardToRunningInstance(const QString& serverName, const std::vector<std::filesystem::path>& files,
                                         std::chrono::milliseconds timeout = standardHandOverLimit);

    // What a launch does: hand its files over, or run as the instance. Hands over; when no instance took the
    // files, claims the instance's lock; when another process holds it (an instance starting, quitting or
    // opening its listener again), tries again after a pause, all within `limit`.
    struct LaunchDecision {
        enum class Outcome {
            handedOver,  // end with 0
            run,         // `claim` is held: run as the instance
            unanswered,  // an instance holds the lock and took nothing within the limit: tell the user, end
        };
        Outcome outcome = Outcome::unanswered;
        InstanceClaim claim;
    };
    static LaunchDecision handOverOrClaim(const QString& serverName, const std::vector<std::filesystem::path>& files,
                                          std::chrono::milliseconds limit = standardHandOverLimit);

    // The launch arguments as files: relative paths are made absolute against the working folder. Options
    // ("-…") are skipped; "--" ends them.
    static std::vector<std::filesystem::path> fileArguments(const std::vector<std::string>& arguments,
                                                            const std::filesystem::path& workingFolder);
    // The paths that may be routed: absolute paths of existing regular files, in order.
    static std::vector<std::filesystem::path> acceptablePaths(const std::vector<std::filesystem::path>& paths);

    InstanceForwarding(QString serverName, FilesHandler handler, QObject* parent = nullptr);
    ~InstanceForwarding() override;

    // Starts listening; a socket left behind by an instance that ended is replaced. False (logged) when the
    // name cannot be taken. From then on, a listener the system closes (Qt closes it, and removes its socket,
    // when accepting a connection fails, as at the process's file limit) is opened again, logged, as soon as it
    // can be.
    bool listen();
    bool isListening() const;
    const QString& serverName() const { return serverName_; }

    // Stops listening and drops what is still waiting to be opened (named in the log): the application is
    // quitting, and a later launch opens its files itself.
    void stop();

    void setSilenceLimit(std::chrono::milliseconds limit) { silenceLimit_ = limit; }
    // How often a listener closed by the system is looked for and opened again.
    static constexpr std::chrono::milliseconds relistenInterval{500};
    // Files received and not yet handed to the handler.
    std::size_t waitingCount() const { return waiting_.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void accept();
    void read(QLocalSocket* socket, QByteArray& buffer);
    bool openListener(bool report);
    static bool sendReceipt(QLocalSocket* socket);
    void watchListener();
    void deliverLater();
    void deliverNext();
    void waitForAnswer(QWidget* shown);
    void answered();

    QString serverName_;
    FilesHandler handler_;
    QLocalServer* server_;
    std::chrono::milliseconds silenceLimit_ = standardSilenceLimit;
    std::deque<std::vector<std::filesystem::path>> waiting_;  // each one file, or none: come forward
    bool stopped_ = false;
    bool listenerLost_ = false;  // closed by the system; being opened again
    std::string lostBecause_;
    QTimer* listenerWatch_;
    bool delivering_ = false;
    bool deliveryQueued_ = false;
    QPointer<QWidget> awaited_;  // the alert, panel or menu the next file waits for
};

}  // namespace shell
