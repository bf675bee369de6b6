#pragma once

#include "platform/fileidentity.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// A source as an item of a copy or a move found it at its start; the file it
// copies must still be this one when it is placed and before a move removes
// it.
struct SourceState
{
    FileIdentity identity;
    qint64 size = -1;
    QDateTime modified;
    // The change time no program can set back (see fileChangeTimeOf).
    qint64 changed = -1;

    static SourceState of(const QString& path);
    bool operator==(const SourceState& other) const
    {
        return identity == other.identity && size == other.size && modified == other.modified
            && changed == other.changed;
    }
};
