/*
 * Turns one root into the three test folders, then writes them into the environment in the local
 * file-name encoding.
 */
#include "temporaryhome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

TemporaryHome TemporaryHome::under(const QString& root)
{
    const QDir dir(root);
    // A root of /t gives /t/home, /t/data and /t/oplog.
    return {dir.filePath(QStringLiteral("home")), dir.filePath(QStringLiteral("data")),
            dir.filePath(QStringLiteral("oplog"))};
}

void setTemporaryHome(const TemporaryHome& home, StandardPaths paths)
{
    qputenv("HOME", QFile::encodeName(home.home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.dataHome));
    qputenv("CLIPHARBOUR_OPLOG_DIR", QFile::encodeName(home.journalDir));
    // This only switches test mode on; it never turns off a test mode that was already on.
    if (paths == StandardPaths::TestMode)
        QStandardPaths::setTestModeEnabled(true);
}
