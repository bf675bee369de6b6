/*
 * Snapshots a source's identity, size, modification time and change time, so that comparing two
 * snapshots with operator== shows whether the file changed between them.
 */
#include "ops/sourcestate.h"

#include "platform/filechangetime.h"

#include <QFileInfo>

SourceState SourceState::of(const QString& path)
{
    SourceState state;
    const FileStatus status = fileStatusOf(path);
    state.identity = status.identity;
    if (!state.identity.valid)
        return state;
    if (!status.isLink) {
        state.size = status.size;
        state.modified = QDateTime::fromMSecsSinceEpoch(status.modifiedMs, Qt::UTC);
        state.changed = status.changedNs;
        return state;
    }
    // A link: the size and time of the file it leads to.
    const QFileInfo info(path);
    if (info.exists()) {
        state.size = info.size();
        state.modified = info.lastModified().toUTC();
        state.changed = fileChangeTimeOf(path);
    }
    return state;
}
