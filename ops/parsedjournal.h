#pragma once

#include "ops/oplog.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

// One op record of a journal with what the journal says became of it.
struct JournalOp
{
    int id = -1;
    QString src;
    QString dst;
    QString final;
    QString parked;
    // Identities ("volume:file", see FileIdentity) and the marked temporary
    // name, where the writer recorded them; empty in older journals.
    QString srcId;
    QString tmp;
    QString tmpId;
    QString dstId;
    // XXH3-64 of the run's finished copy (its "sum" record), where written.
    quint64 digest = 0;
    bool digested = false;
    qint64 bytes = 0;
    bool done = false;
    bool failed = false;
    bool skipped = false;
    bool dirty = false;
};

// One journal file as read back (OpLog::read).
struct ParsedJournal
{
    QString path;
    OpLog::Kind kind = OpLog::Move;
    QJsonObject meta;
    QString started;
    qint64 pid = 0;
    QString host;
    // The begin record says the writer held the journal's lock while it ran.
    bool locked = false;
    bool hasEnd = false;
    bool cancelled = false;
    bool recovered = false;
    bool dirty = false;
    QList<JournalOp> ops;
};
