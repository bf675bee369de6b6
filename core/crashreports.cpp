#include "core/crashreports.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString crashReportsDir()
{
#if defined(Q_OS_MACOS)
    // The diagnostic reports folder names reports after the program, which is
    // what the "ClipHarbour*" patterns expect.
    return QDir::homePath() + QStringLiteral("/Library/Logs/DiagnosticReports");
#else
    // Windows keeps no such folder. On Linux the crash handlers (systemd-coredump,
    // apport) name their files after the executable's path or a PID, never
    // "ClipHarbour*.ips|.crash", so there is nothing to collect.
    return QString();
#endif
}

QStringList collectCrashReports(const QString& reportsDir, const QString& destDir, int days)
{
    QStringList copied;
    if (reportsDir.isEmpty() || !QFileInfo(reportsDir).isDir())
        return copied;

    QDir().mkpath(destDir);
    const QDateTime cutOff = QDateTime::currentDateTime().addDays(-days);

    const QDir source(reportsDir);
    const QStringList names = source.entryList(
        {QStringLiteral("ClipHarbour*.ips"), QStringLiteral("ClipHarbour*.crash")}, QDir::Files | QDir::CaseSensitive,
        QDir::Name);
    for (const QString& name : names) {
        const QString from = source.filePath(name);
        if (QFileInfo(from).fileTime(QFileDevice::FileModificationTime) < cutOff)
            continue;
        const QString to = destDir + QLatin1Char('/') + name;
        if (QFileInfo::exists(to))
            continue;
        if (QFile::copy(from, to))
            copied.append(to);
    }
    return copied;
}
