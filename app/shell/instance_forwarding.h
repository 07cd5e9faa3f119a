// One running application per user: a second launch hands the files it was given to the running instance
// and ends, the way the desktop hands files to an application that is already open. The running instance
// listens on a local socket named from the bundle identifier and the user; the socket is reachable only by
// the user (QLocalServer::UserAccessOption). What arrives is checked before it is routed: only absolute paths
// of existing regular files pass.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace shell {

class InstanceForwarding : public QObject {
    Q_OBJECT

public:
    using FilesHandler = std::function<void(const std::vector<std::filesystem::path>&)>;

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

private:
    void accept();
    void read(QLocalSocket* socket, QByteArray& buffer);

    QString serverName_;
    FilesHandler handler_;
    QLocalServer* server_;
};

}  // namespace shell
