/*
 * Finds the platform's crash report folder and copies the program's recent reports out of it.
 * collectCrashReports keeps a report only if its name matches one of the two patterns, it was
 * modified no earlier than `days` days before now, and the destination holds no file of that name
 * yet.
 */
#include "core/crashreports.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/crashreportsfolder.h"

QString crashReportsDir()
{
    return systemCrashReportsFolder();
}

QStringList collectCrashReports(const QString& reportsDir, const QString& destDir, int days)
{
    QStringList copied;
    // An empty or missing source folder returns an empty list before destDir is created.
    if (reportsDir.isEmpty() || !QFileInfo(reportsDir).isDir())
        return copied;

    QDir().mkpath(destDir);
    const QDateTime cutOff = QDateTime::currentDateTime().addDays(-days);

    const QDir source(reportsDir);
    const QStringList names =
        source.entryList({QStringLiteral("ClipHarbour*.ips"), QStringLiteral("ClipHarbour*.crash")},
                         QDir::Files | QDir::CaseSensitive, QDir::Name);
    for (const QString& name : names) {
        const QString from = source.filePath(name);
        // With days 7, a report modified eight days ago is left out and one modified six days ago
        // is copied.
        if (QFileInfo(from).fileTime(QFileDevice::FileModificationTime) < cutOff)
            continue;
        const QString to = destDir + QLatin1Char('/') + name;
        if (QFileInfo::exists(to))
            continue;
        // A failed copy is not listed, so the result holds only files that exist at the
        // destination now.
        if (QFile::copy(from, to))
            copied.append(to);
    }
    return copied;
}
