// One running application per user: a second launch hands the files it was given to the running instance
// and ends, the way the desktop hands files to an application that is already open. The running instance
// listens on a local socket named from the bundle identifier and the user; the socket is reachable only by
// the user (QLocalServer::UserAccessOption). What arrives is checked before it is routed: only absolute paths
// of existing regular files pass.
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
#include <vector>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace shell {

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

    // Sends the files to the instance listening on `serverName` and waits for its receipt. True when a
    // running instance took the list (then this launch should end); false when none listens or it did not
    // answer in time.
    static bool forwardToRunningInstance(const QString& serverName, const std::vector<std::filesystem::path>& files,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The launch arguments as files: relative paths are made absolute against the working folder. Options
    // ("-…") are skipped; "--" ends them.
    static std::vector<std::filesystem::path> fileArguments(const std::vector<std::string>& arguments,
                                                            const std::filesystem::path& workingFolder);
    // The paths that may be routed: absolute paths of existing regular files, in order.
    static std::vector<std::filesystem::path> acceptablePaths(const std::vector<std::filesystem::path>& paths);

    InstanceForwarding(QString serverName, FilesHandler handler, QObject* parent = nullptr);
    ~InstanceForwarding() override;

    // Starts listening; a socket left behind by an instance that ended is replaced. False (logged) when the
    // name cannot be taken.
    bool listen();
    bool isListening() const;
    const QString& serverName() const { return serverName_; }

    // Stops listening and drops what is still waiting to be opened (named in the log): the application is
    // quitting, and a later launch opens its files itself.
    void stop();

    void setSilenceLimit(std::chrono::milliseconds limit) { silenceLimit_ = limit; }
    // Files received and not yet handed to the handler.
    std::size_t waitingCount() const { return waiting_.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void accept();
    void read(QLocalSocket* socket, QByteArray& buffer);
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
    bool delivering_ = false;
    bool deliveryQueued_ = false;
    QPointer<QWidget> awaited_;  // the alert, panel or menu the next file waits for
};

}  // namespace shell
