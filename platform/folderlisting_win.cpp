#include "platform/folderlisting.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

// The iterator's file infos come from the directory read itself
// (FindFirstFileEx), so size and creation time cost no further call.
// Names come from the system as UTF-16, so none is lost in reading.
QList<FolderEntry> listFolderEntries(const QString& folderPath, bool (*wanted)(QStringView name), int*)
{
    QList<FolderEntry> entries;
    QDirIterator it(folderPath, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        FolderEntry entry;
        entry.name = info.fileName();
        if (wanted && !wanted(entry.name))
            continue;
        entry.isDir = info.isDir();
        if (!entry.isDir) {
            entry.size = info.size();
            const QDateTime birth = info.birthTime();
            entry.hasBirthTime = birth.isValid();
            if (entry.hasBirthTime)
                entry.birthTimeMs = birth.toMSecsSinceEpoch();
        }
        entries.append(std::move(entry));
    }
    return entries;
}

UnreadableNames unreadableNamesIn(const QString&)
{
    return {};
}
