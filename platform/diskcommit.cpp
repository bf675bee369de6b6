#include "platform/diskcommit.h"

#include <atomic>

namespace {

std::atomic<FolderCommitObserver> folderCommitObserver{nullptr};

} // namespace

bool commitFolderToDisk(const QString& folder)
{
    if (const FolderCommitObserver observer = folderCommitObserver.load())
        observer(folder);
    return commitFolderToDiskNow(folder);
}

void setFolderCommitObserver(FolderCommitObserver observer)
{
    folderCommitObserver.store(observer);
}
