/*
 * Reveals a file by calling ShowItems on the freedesktop FileManager1 D-Bus interface on the
 * session bus, passing the absolute path as a file URL. With no bus, or any reply other than a
 * normal one, it logs one warning and returns false. The parent folder is not used.
 */
#include "platform/reveal.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace {

// The call blocks the GUI thread; a file manager started by bus activation
// gets this long to answer.
constexpr int showItemsTimeoutMs = 5000;

QString failure(const QString& reason)
{
    return QStringLiteral("FileManager1.ShowItems failed: %1").arg(reason);
}

} // namespace

bool revealWithShell(const QString& path, const QString& parentFolder, const RevealLog& log)
{
    Q_UNUSED(parentFolder);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QDBusError error = bus.lastError();
        log(QtWarningMsg, failure(error.message().isEmpty() ? QStringLiteral("no session bus") : error.message()));
        return false;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    // ShowItems takes a list of URIs and a startup id; the empty string sends no startup id.
    call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(fullPath).toEncoded())} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, showItemsTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // An error or a timeout arrives as a non-reply message and is logged with its text, or
        // with its name when the text is empty.
        log(QtWarningMsg, failure(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()));
        return false;
    }
    return true;
}
