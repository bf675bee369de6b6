#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// One entry of a folder as a single directory read gives it.
struct FolderEntry
{
    QString name;
    bool isDir = false;
    qint64 size = 0;           // files only
    qint64 birthTimeMs = 0;    // files only: milliseconds since the epoch (UTC)
    bool hasBirthTime = false; // false where the file system records no birth time
};

// The entries of `folderPath` that QDir lists with QDir::Files | QDir::Dirs |
// QDir::NoDotAndDotDot: regular files and folders, links to them followed,
// hidden entries, broken links and special files left out. File-system order.
// When `wanted` is given, entries whose name it rejects are left out before
// anything else is asked of the file system. An unreadable folder lists empty.
// A name that does not survive the round trip through the file-name codec
// (see filenamecodec.h) is left out too, since its text would name another
// file; when `wanted` takes its text, it is counted in `unreadableNames`
// (may be null).
QList<FolderEntry> listFolderEntries(const QString& folderPath, bool (*wanted)(QStringView name) = nullptr,
                                     int* unreadableNames = nullptr);

// The entries of `folderPath` whose names do not survive the round trip
// through the file-name codec (see filenamecodec.h). QDir and QDirIterator
// leave them out without a word; this says how many there are, folders
// and other entries apart. None on Windows.
struct UnreadableNames
{
    int folders = 0;
    int files = 0;
};
UnreadableNames unreadableNamesIn(const QString& folderPath);
