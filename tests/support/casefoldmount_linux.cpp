/*
 * Starts the casefoldfs program named by CLIPHARBOUR_CASEFOLDFS as a child process and waits up to
 * ten seconds for the mount to appear. unmount runs umount, which lets the server finish. Without
 * the build macro or /dev/fuse, ok stays false and why gives the reason.
 */
#include "tests/support/casefoldmount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

namespace {

// A path is taken as mounted when it lies on a different device from its parent folder.
bool mountedAt(const QString& path)
{
    struct stat here;
    struct stat parent;
    return ::stat(QFile::encodeName(path).constData(), &here) == 0
        && ::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &parent) == 0
        && here.st_dev != parent.st_dev;
}

} // namespace

CaseFoldMount::CaseFoldMount(const QString& backing, const QString& mountPoint)
    : mountPoint(mountPoint)
{
#ifdef CLIPHARBOUR_CASEFOLDFS
    QDir().mkpath(backing);
    QDir().mkpath(mountPoint);
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        why = QStringLiteral("no /dev/fuse on this machine");
        return;
    }
    server = new QProcess;
    server->setProcessChannelMode(QProcess::MergedChannels);
    server->start(QStringLiteral(CLIPHARBOUR_CASEFOLDFS), {backing, mountPoint});
    const QDeadlineTimer deadline(10000);
    // Polling stops early if the server exits, for instance when the mount is refused.
    while (!deadline.hasExpired() && server->state() != QProcess::NotRunning && !mountedAt(mountPoint))
        QThread::msleep(10);
    ok = mountedAt(mountPoint);
    if (!ok) {
        // Output is read after the server has had a moment to finish, so its error message ends up
        // in why.
        server->waitForFinished(100);
        why = QStringLiteral("cannot mount the case-insensitive test file system here: %1")
                  .arg(QString::fromLocal8Bit(server->readAll()).trimmed());
        server->kill();
        server->waitForFinished(5000);
    }
#else
    Q_UNUSED(backing);
    why = QStringLiteral("the case-insensitive test file system was not built (no libfuse 3)");
#endif
}

CaseFoldMount::~CaseFoldMount()
{
    unmount();
    delete server;
}

void CaseFoldMount::unmount()
{
    if (!server)
        return;
    // If a plain umount fails, a lazy one detaches the mount even while it is busy.
    if (ok && QProcess::execute(QStringLiteral("umount"), {mountPoint}) != 0)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
    ok = false;
    // Without a mount the server should end; one that does not is killed.
    if (!server->waitForFinished(10000)) {
        server->kill();
        server->waitForFinished(5000);
    }
}
