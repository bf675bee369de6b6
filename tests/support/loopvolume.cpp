/*
 * Builds, remounts and tears down a loop-mounted test volume with the system's mkfs, losetup,
 * mount and umount, run one at a time with a 30-second limit. Each failing step stores its message
 * in why and leaves ok false. The device and mounted fields record what exists, so release(),
 * which the destructor also runs, undoes only those steps.
 */
#include "tests/support/loopvolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace {

bool run(const QString& program, const QStringList& args, QString* out, QString* why)
{
    QProcess process;
    process.start(program, args);
    // A tool still running at the timeout is killed and reaped before its stderr is read.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        if (why)
            *why = QStringLiteral("%1 %2 failed: %3")
                       .arg(program, args.join(QLatin1Char(' ')),
                            QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

} // namespace

LoopVolume::LoopVolume(const QString& imagePath, const QString& mountPoint, qint64 sizeBytes, const QString& type)
    : imagePath(imagePath)
    , mountPoint(mountPoint)
    , type(type)
{
    QDir().mkpath(QFileInfo(imagePath).absolutePath());
    QFile image(imagePath);
    if (!image.open(QIODevice::WriteOnly | QIODevice::Truncate) || !image.resize(sizeBytes)) {
        why = QStringLiteral("cannot make the image %1").arg(imagePath);
        return;
    }
    image.close();
    // For ext4, -F lets mkfs format a plain file without asking and -q keeps it quiet; other types
    // get the image path alone.
    const QStringList mkfsArgs = type == QLatin1String("ext4")
        ? QStringList{QStringLiteral("-q"), QStringLiteral("-F"), imagePath}
        : QStringList{imagePath};
    // The type picks the tool: vfat runs mkfs.vfat.
    if (!run(QStringLiteral("mkfs.") + type, mkfsArgs, nullptr, &why))
        return;
    QDir().mkpath(mountPoint);
    if (!attach(&device))
        return;
    ok = mount();
}

LoopVolume::~LoopVolume()
{
    release();
}

bool LoopVolume::attach(QString* attached)
{
    return run(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), imagePath}, attached,
               &why)
        && !attached->isEmpty();
}

bool LoopVolume::mount()
{
    mounted = run(QStringLiteral("mount"), {QStringLiteral("-t"), type, device, mountPoint}, nullptr, &why);
    return mounted;
}

void LoopVolume::unmount()
{
    // mounted stays true when umount fails, and reattach() treats that as failure.
    if (mounted && run(QStringLiteral("umount"), {mountPoint}, nullptr, &why))
        mounted = false;
}

void LoopVolume::detach(const QString& loop)
{
    if (!loop.isEmpty())
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop}, nullptr, nullptr);
}

bool LoopVolume::reattach()
{
    unmount();
    if (mounted)
        return ok = false;
    // Attached anew while the old device still holds the image, so the new
    // one is another device; the old one goes after.
    QString again;
    const bool attached = attach(&again);
    // The old device goes whether or not the new attach worked; on failure device ends empty.
    detach(device);
    device = attached ? again : QString();
    ok = attached && mount();
    return ok;
}

void LoopVolume::release()
{
    unmount();
    detach(device);
    device.clear();
    ok = false;
}
