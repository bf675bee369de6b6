/*
 * Makes and undoes test mounts by running the system's mount and umount programs. Each factory
 * returns a ScopedMount whose ok records whether the mount stands. unmount and the destructor act
 * only while ok is true and clear it first, so a mount is undone at most once, and a moved-from
 * object keeps ok false. On failure why holds the command line and the program's error output.
 */
#include "tests/support/scopedmount.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

namespace {

bool runMount(const QStringList& args, QString* why)
{
    QProcess process;
    process.start(QStringLiteral("mount"), args);
    // The call fails if the program takes more than 20 seconds, crashes or exits with a non-zero
    // code.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (why)
            *why =
                QStringLiteral("cannot mount here (%1): %2")
                    .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

} // namespace

ScopedMount ScopedMount::tmpfs(const QString& mountPoint, qint64 sizeBytes, qint64 inodes)
{
    ScopedMount m;
    m.mountPoint = mountPoint;
    QDir().mkpath(mountPoint);
    QString options = QStringLiteral("size=%1").arg(sizeBytes);
    // nr_inodes is added only for a cap above 0. For 64 MiB and 1000 inodes the options read
    // size=67108864,nr_inodes=1000.
    if (inodes > 0)
        options += QStringLiteral(",nr_inodes=%1").arg(inodes);
    m.ok = runMount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                     QStringLiteral("tmpfs"), mountPoint},
                    &m.why);
    return m;
}

ScopedMount ScopedMount::readOnlyBind(const QString& source, const QString& mountPoint)
{
    ScopedMount m;
    m.mountPoint = mountPoint;
    QDir().mkpath(mountPoint);
    if (!runMount({QStringLiteral("--bind"), source, mountPoint}, &m.why))
        return m;
    // Set before the remount because unmount does nothing while ok is false. If the remount fails,
    // unmount can then still undo the bind.
    m.ok = true;
    if (!runMount({QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), mountPoint}, &m.why)) {
        m.unmount();
        m.ok = false;
    }
    return m;
}

ScopedMount ScopedMount::bind(const QString& source, const QString& mountPoint)
{
    ScopedMount m;
    m.mountPoint = mountPoint;
    QDir().mkpath(mountPoint);
    m.ok = runMount({QStringLiteral("--bind"), source, mountPoint}, &m.why);
    return m;
}

bool ScopedMount::remountReadOnly(QString* why) const
{
    // A mount that never stood is not remounted, and why is then left untouched.
    return ok && runMount({QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), mountPoint}, why);
}

ScopedMount::ScopedMount(ScopedMount&& other) noexcept
    : ok(other.ok)
    , why(std::move(other.why))
    , mountPoint(std::move(other.mountPoint))
{
    // The source no longer owns the mount, so its destructor unmounts nothing.
    other.ok = false;
}

ScopedMount::~ScopedMount()
{
    unmount();
}

void ScopedMount::unmount()
{
    if (!ok)
        return;
    // Cleared first, so a later call or the destructor does not try again.
    ok = false;
    // A busy mount falls back to a lazy unmount, which detaches it now and frees it once its last
    // user lets go.
    if (QProcess::execute(QStringLiteral("umount"), {mountPoint}) != 0)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
}
