/*
 * Tests whether a folder takes new files by creating, writing and then deleting a uniquely named
 * probe file.
 */
#include "platform/writeprobe.h"

#include <QFile>
#include <QUuid>

#include "platform/fileidentity.h"
#include "platform/removefile.h"

QString folderWriteError(const QString& folder)
{
    QString path = folder;
    path += QLatin1Char('/');
    path += writeProbeMarker;
    path += QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return probe.errorString();
    // Taken before writing, so the removal skips any other file found at this path afterwards.
    const FileIdentity mine = fileIdentityOf(probe);
    // A full disk shows only once the byte leaves the buffer.
    const bool wrote = probe.write("x", 1) == 1 && probe.flush();
    const QString why = wrote ? QString() : probe.errorString();
    probe.close();
    if (mine.valid && fileIdentityOf(path) == mine)
        removeFile(path);
    return why;
}
