/*
 * Wraps the system commit calls: the QFileDevice form flushes before committing the handle, and
 * folder commits call an optional observer first.
 */
#include "platform/diskcommit.h"

#include <QFileDevice>

#include <atomic>

namespace {

// Loaded and stored atomically, so a test can swap it while other threads commit folders.
std::atomic<FolderCommitObserver> folderCommitObserver{nullptr};

} // namespace

bool commitFileToDisk(QFileDevice& file)
{
    if (!file.isOpen() || !file.flush())
        return false;
    return commitFileToDisk(file.handle());
}

bool commitFolderToDisk(const QString& folder)
{
    // The observer runs before the commit and has no effect on its result.
    if (const FolderCommitObserver observer = folderCommitObserver.load())
        observer(folder);
    return commitFolderToDiskNow(folder);
}

void setFolderCommitObserver(FolderCommitObserver observer)
{
    folderCommitObserver.store(observer);
}
