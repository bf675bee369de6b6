/*
 * Gathers the folders and files whose changes must reach the disk and commits them later in a
 * fixed order. Callers note folders that gained names, folders that lost names, and files;
 * makePath and noteMade record the parent of each folder made, since a new name lives in its
 * parent. commitAll commits made folders, then files, then gaining and losing folders, each folder
 * once per call, and empties each list it handles.
 */
#include "ops/foldercommits.h"

#include "platform/diskcommit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void FolderCommits::add(QStringList& list, const QString& path)
{
    if (!path.isEmpty() && !list.contains(path))
        list.append(path);
}

bool FolderCommits::makePath(const QString& folder)
{
    QStringList missing;
    QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Climbs from the folder until a level exists, or until the root, whose parent is itself; each
    // missing level is recorded.
    while (!QFileInfo::exists(at)) {
        missing.append(at);
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            break;
        at = up;
    }
    const bool ok = QDir().mkpath(folder);
    // E.g. making /a/b/c where only /a exists records /a and /a/b; levels that still don't exist
    // after mkpath are skipped.
    for (const QString& folderMade : std::as_const(missing))
        if (QFileInfo(folderMade).isDir())
            add(made, QFileInfo(folderMade).absolutePath());
    return ok;
}

void FolderCommits::noteMade(const QString& folder)
{
    add(made, QFileInfo(folder).absolutePath());
}

void FolderCommits::noteInto(const QString& folder)
{
    add(into, folder);
}

void FolderCommits::noteOutOf(const QString& folder)
{
    add(outOf, folder);
}

void FolderCommits::noteFile(const QString& path)
{
    add(files, path);
}

bool FolderCommits::commitFolders(QStringList& list, QStringList& committed, QStringList* failed)
{
    bool ok = true;
    for (const QString& folder : std::as_const(list)) {
        if (committed.contains(folder))
            continue;
        committed.append(folder);
        if (!QFileInfo(folder).isDir())
            continue; // gone since: nothing of it is left to keep
        if (!commitFolderToDisk(folder)) {
            ok = false;
            if (failed)
                failed->append(folder);
        }
    }
    list.clear();
    return ok;
}

bool FolderCommits::commitMadeFolders()
{
    QStringList committed;
    return commitFolders(made, committed, nullptr);
}

bool FolderCommits::commitAll(QStringList* failed)
{
    QStringList committed;
    bool ok = commitFolders(made, committed, failed);
    for (const QString& path : std::as_const(files)) {
        QFile file(path);
        // A file that is gone is skipped and not reported as failed.
        if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            continue;
        if (!commitFileToDisk(file.handle())) {
            ok = false;
            if (failed)
                failed->append(path);
        }
    }
    files.clear();
    ok = commitFolders(into, committed, failed) && ok;
    // A folder that gained and lost names is covered by the one commit.
    ok = commitFolders(outOf, committed, failed) && ok;
    return ok;
}
