/*
 * Builds a throwaway exFAT volume in steps, each needing the one before: find the tools, make the
 * image, format it, bind it to a loop device, mount it through FUSE. The first failing step stores
 * its reason in why and returns with ok false. Whatever was already attached stays recorded, so
 * unmount(), which the destructor also runs, can undo it.
 */
#include "tests/support/exfatvolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Runs a tool for at most 30 seconds; a timeout, crash or non-zero exit counts as failure and puts
// the command and its stderr into why.
bool run(const QString& program, const QStringList& args, QString* why, QString* output = nullptr)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (why)
            *why = QStringLiteral("cannot make an exFAT volume here (%1 %2): %3")
                       .arg(program, args.join(QLatin1Char(' ')),
                            QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

QString findTool(const QString& name)
{
    // Falls back to the sbin folders for tools that are installed but not on PATH.
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

} // namespace

ExfatVolume::ExfatVolume(const QString& workFolder, const QString& mountPoint_, qint64 sizeBytes)
    : mountPoint(mountPoint_)
{
    const QString mkfs = findTool(QStringLiteral("mkfs.exfat"));
    const QString mountFuse = findTool(QStringLiteral("mount.exfat-fuse"));
    const QString losetup = findTool(QStringLiteral("losetup"));
    if (mkfs.isEmpty() || mountFuse.isEmpty() || losetup.isEmpty()) {
        why = QStringLiteral("mkfs.exfat, mount.exfat-fuse or losetup is not installed (exfatprogs, exfat-fuse)");
        return;
    }
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        why = QStringLiteral("this machine has no /dev/fuse");
        return;
    }
    image = workFolder + QStringLiteral("/exfat.img");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(sizeBytes)) {
        why = QStringLiteral("cannot make the image file %1").arg(image);
        return;
    }
    file.close();
    if (!run(mkfs, {image}, &why))
        return;
    // --show prints the device name, which is captured into device; empty output counts as
    // failure.
    if (!run(losetup, {QStringLiteral("-f"), QStringLiteral("--show"), image}, &why, &device) || device.isEmpty()) {
        device.clear();
        return;
    }
    QDir().mkpath(mountPoint);
    // A failed mount leaves device set, so unmount() still detaches it.
    if (!run(mountFuse, {device, mountPoint}, &why))
        return;
    mounted = true;
    ok = true;
}

ExfatVolume::~ExfatVolume()
{
    unmount();
}

void ExfatVolume::unmount()
{
    ok = false;
    if (mounted) {
        mounted = false;
        // A failing plain umount is retried with -l, which detaches the mount point at once.
        if (QProcess::execute(QStringLiteral("umount"), {mountPoint}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
    }
    if (!device.isEmpty()) {
        QProcess::execute(findTool(QStringLiteral("losetup")), {QStringLiteral("-d"), device});
        device.clear();
    }
}
