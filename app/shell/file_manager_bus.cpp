/*
 * Asks the desktop's file manager over D-Bus to show files selected, as a callback handed to the
 * desktop workspace.
 */
#include "app/shell/file_manager_bus.h"

#include "app/base/workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

namespace shell {

namespace {

bool showItems(const std::vector<std::filesystem::path>& items, std::chrono::milliseconds timeout) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QStringList uris;
    for (const auto& item : items) uris << QUrl::fromLocalFile(QString::fromStdString(item.string())).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Blocks the calling thread up to the timeout. A timeout or a missing service comes back as an
    // error message, which gives false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

void installFileManagerBus() {
    base::DesktopWorkspace::setFileManagerBus(&showItems);
}

}  // namespace shell
